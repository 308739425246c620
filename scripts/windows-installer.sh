#!/usr/bin/env bash
# Builds the Windows installer from Linux in one command:
#   bash scripts/windows-installer.sh
# Qt for MinGW comes from scripts/windows-toolchain.sh; the program is cross-built (preset mingw-cross),
# installed with its Qt DLLs and plugins into a stage folder by CMake's install rules, and packed by
# makensis (Debian package nsis). The last line printed is the installer's path:
# build/Quillnest-<version>-setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}

QUILLNEST_WINDOWS_QT=$(bash scripts/windows-toolchain.sh)
export QUILLNEST_WINDOWS_QT
cmake --preset mingw-cross >/dev/null
cmake --build --preset mingw-cross -j "$jobs" --target quillnest quillnest-cli >/dev/null

version=$(awk '/^project\(Quillnest/{f=1} f && $1=="VERSION"{print $2; exit}' CMakeLists.txt)
stage=build/mingw-cross/stage
rm -rf "$stage"
cmake --install build/mingw-cross --prefix "$stage" --strip >/dev/null
for needed in quillnest.exe quillnest-cli.exe Qt6Core.dll Qt6Widgets.dll libstdc++-6.dll platforms/qwindows.dll \
    _internal/translations/en.json _internal/translations/zh.json; do
    if [ ! -f "$stage/$needed" ]; then
        echo "the install tree lacks $needed" >&2
        exit 1
    fi
done
out="$PWD/build/Quillnest-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$PWD/$stage" -DOUTFILE="$out" packaging/windows/quillnest.nsi >&2
test -s "$out"
echo "$out"
