#!/usr/bin/env bash
# Checks that the Windows installer recipe is well-formed: makensis compiles it over a stand-in install
# tree of the real layout (the real one needs the MSVC build and windeployqt, which exist only on Windows).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(awk '/^project\(Quillnest/{f=1} f && $1=="VERSION"{print $2; exit}' CMakeLists.txt)
stage=$(mktemp -d /tmp/quillnest-nsis.XXXXXX)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/_internal/translations" "$stage/platforms"
: >"$stage/quillnest.exe"
: >"$stage/quillnest-cli.exe"
cp translations/*.json "$stage/_internal/translations/"
: >"$stage/Qt6Core.dll"
: >"$stage/platforms/qwindows.dll"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$stage/Quillnest-setup.exe" packaging/windows/quillnest.nsi
test -s "$stage/Quillnest-setup.exe"
echo "installer recipe compiles (version $version)"
