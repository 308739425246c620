# Sourced by the wine scripts: a private X display and a throw-away wine prefix, both removed on exit
# (with the /tmp/wine-* server folders wine made for it). Nothing is written to HOME.
# After sourcing: DISPLAY, WINEPREFIX, WINE_WORK (a temporary folder) and FONTCONFIG_FILE are set.

WINE_WORK=$(mktemp -d /tmp/quillnest-wine.XXXXXX)
export WINE_WORK
export WINEPREFIX="$WINE_WORK/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
# Wine sees the host's fonts through fontconfig, and two kinds of them crash Qt's GDI font engine on a
# font fallback, so the prefix sees only the host's other fonts:
# - fonts without outlines, such as the colour emoji font (Noto Color Emoji, bitmaps only): wine gives
#   them a cmap table but no outline metrics, and Qt 6.4 does not check GetOutlineTextMetrics, so it reads
#   an uninitialised block as the face name and faults in QString::fromUtf16 (see docs/windows.md);
# - Type 1 fonts (the URW fonts that come with ghostscript).
# Wine reads every file of the font folders fontconfig names, so fontconfig's own <rejectfont> does not
# reach it: the run gets a folder of links to the fonts it may see, and a fontconfig file that names only
# that folder (with the system's rules, but none of its folders, nor any under HOME).
command -v fc-list >/dev/null || {
    echo "fc-list not found (Debian package fontconfig)" >&2
    exit 1
}
mkdir -p "$WINE_WORK/fonts"
wine_font_count=0
while IFS=$'\t' read -r font_file font_format; do
    [ "$font_format" = "Type 1" ] && continue
    wine_font_count=$((wine_font_count + 1))
    ln -s "$font_file" "$WINE_WORK/fonts/$wine_font_count-${font_file##*/}"
done < <(fc-list --format '%{file}\t%{fontformat}\n' ':outline=True' | sort -u)
cat >"$WINE_WORK/fonts.conf" <<FONTS
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
  <dir>$WINE_WORK/fonts</dir>
  <cachedir>$WINE_WORK/fontconfig</cachedir>
</fontconfig>
FONTS
export FONTCONFIG_FILE="$WINE_WORK/fonts.conf"
wine_xvfb_pid=""
wine_before_servers=$(ls -d /tmp/wine-* 2>/dev/null || true)

wine_cleanup() {
    local status=$?
    WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
    if [ -n "$wine_xvfb_pid" ]; then
        kill "$wine_xvfb_pid" 2>/dev/null || true
        wait "$wine_xvfb_pid" 2>/dev/null || true
    fi
    # The server folders wine made for this prefix (named after its device and inode).
    if [ -d "$WINEPREFIX" ]; then
        local id dir
        id=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
        for dir in /tmp/wine-*; do
            [ -d "$dir/$id" ] || continue
            if ! grep -qxF "$dir" <<<"$wine_before_servers"; then
                rm -rf "$dir"
            else
                rm -rf "${dir:?}/$id"
            fi
        done
    fi
    rm -rf "$WINE_WORK"
    exit "$status"
}
trap wine_cleanup EXIT INT TERM

wine_display=""
for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        wine_display=$n
        break
    fi
done
if [ -z "$wine_display" ]; then
    echo "no free X display number" >&2
    exit 1
fi
Xvfb ":$wine_display" -screen 0 1280x800x24 -nolisten tcp >"$WINE_WORK/xvfb.log" 2>&1 &
wine_xvfb_pid=$!
export DISPLAY=":$wine_display"
for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

echo "== wine prefix (first start takes a while)"
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot -i >"$WINE_WORK/wineboot.log" 2>&1 || { cat "$WINE_WORK/wineboot.log" >&2; exit 1; }
