#!/usr/bin/env bash
# Builds the DEB package, unpacks it into a temporary root (as dpkg would lay it out) and starts the installed
# program offscreen with a temporary HOME, to prove the package carries its files and the program finds them.
set -euo pipefail
cd "$(dirname "$0")/.."

# The package is made from the CI build (scripts/test.sh builds it first); a release build when that is absent.
build=build/ci
if [ ! -f "$build/CMakeCache.txt" ]; then
    build=build/linux-release
    cmake --preset linux-release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target quillnest quillnest_icons $(grep -q quillnest-cli "$build/build.ninja" && echo quillnest-cli)
rm -f "$build"/quillnest_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillnest_*.deb | head -1)
echo "package: $deb"
dpkg-deb --info "$deb" | grep -E "Package|Version|Depends"

root=$(mktemp -d /tmp/quillnest-pkg.XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root/fs"
for f in usr/bin/quillnest usr/share/quillnest/translations/zh.json usr/share/quillnest/translations/en.json \
         usr/share/applications/quillnest.desktop usr/share/metainfo/quillnest.metainfo.xml \
         usr/share/icons/hicolor/256x256/apps/quillnest.png; do
    [ -e "$root/fs/$f" ] || { echo "missing from the package: $f" >&2; exit 1; }
done
if [ -e "$root/fs/usr/bin/quillnest-cli" ]; then
    "$root/fs/usr/bin/quillnest-cli" --version
fi

mkdir -p "$root/home"
log="$root/home/.config/Quillnest/logs/笔巢_crash.log"
set +e
env -i PATH=/usr/bin:/bin HOME="$root/home" QT_QPA_PLATFORM=offscreen QUILLNEST_NO_SINGLETON=1 \
    timeout 8 "$root/fs/usr/bin/quillnest" >"$root/out.txt" 2>&1
status=$?
set -e
cat "$root/out.txt"
if [ "$status" -ne 124 ]; then
    echo "the installed program ended early (status $status)" >&2
    exit 1
fi
if grep -q "translation table missing" "$root/out.txt"; then
    echo "the installed program did not find its translations" >&2
    exit 1
fi
if [ -e "$log" ] && ! grep -q "进入主事件循环" "$log"; then
    echo "the installed program did not reach its event loop:" >&2
    cat "$log" >&2
    exit 1
fi
echo "installed program started and found its files"
