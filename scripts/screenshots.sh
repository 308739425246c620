#!/usr/bin/env bash
# Pictures of the main window and the dialogs, in Chinese and English, for docs/ and the README.
# Builds the picture tool, then runs it on a virtual display with a throw-away library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
# BUILD_DIR: an already configured build tree to reuse (default: the release preset's).
build="${BUILD_DIR:-build/linux-release}"
[ -f "$build/CMakeCache.txt" ] || cmake --preset linux-release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillnest-screenshots
tool="$(find "$build" -name quillnest-screenshots -type f -perm -u+x | head -1)"
out="${1:-docs/screenshots}"
mkdir -p "$out"
for code in zh en; do
    sandbox="$(mktemp -d)"
    APPDATA="$sandbox" HOME="$sandbox" XDG_CONFIG_HOME="$sandbox/config" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1600x1000x24" "$tool" "$code" "$out"
    rm -rf "$sandbox"
done
echo "pictures in $out"
