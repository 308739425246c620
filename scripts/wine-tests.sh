#!/usr/bin/env bash
# Builds the Windows backend and its test programs with MinGW-w64 and runs them under wine on a private
# X display, in a wine prefix of their own that is thrown away afterwards. Nothing is written to HOME.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-2}
started=$(date +%s)

echo "== Windows backend: MinGW-w64 cross build"
cmake --preset mingw-cross >/dev/null
cmake --build --preset mingw-cross -j "$jobs"

work=$(mktemp -d /tmp/quillnest-wine.XXXXXX)
export WINEPREFIX="$work/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
xvfb_pid=""
before_servers=$(ls -d /tmp/wine-* 2>/dev/null || true)

cleanup() {
    local status=$?
    WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    # The server folders wine made for this prefix (named after its device and inode).
    if [ -d "$WINEPREFIX" ]; then
        local id
        id=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
        for dir in /tmp/wine-*; do
            [ -d "$dir/$id" ] || continue
            if ! grep -qxF "$dir" <<<"$before_servers"; then
                rm -rf "$dir"
            else
                rm -rf "${dir:?}/$id"
            fi
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT INT TERM

display=""
for n in $(seq 90 199); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=$n
        break
    fi
done
if [ -z "$display" ]; then
    echo "no free X display number" >&2
    exit 1
fi
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

echo "== wine prefix (first start takes a while)"
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }

echo "== Windows tests under wine"
ctest --preset mingw-cross -L wine
echo "== wine group took $(($(date +%s) - started)) s"
