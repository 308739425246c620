#!/usr/bin/env bash
# Provides Qt 6.4.2 (qtbase, shared DLLs) and the SQLite 3.40.1 amalgamation for x86_64-w64-mingw32, and
# prints the folder that holds them (give it to CMake as QUILLNEST_WINDOWS_QT, or export it under that name).
#
# 1. A prebuilt archive is used when there is one: $QUILLNEST_TOOLCHAIN_ARCHIVE, else
#    shared/toolchains/qt6.4.2-mingw64.tar.xz beside the checkout (for a git worktree, also beside its main
#    checkout). Its .sha256 file beside it must match.
# 2. Otherwise the same thing is built from Debian 12's source packages (qt6-base 6.4.2+dfsg-10,
#    sqlite3 3.40.1-2+deb12u2) with Debian's MinGW-w64 posix compilers and the installed host tools of
#    qt6-base-dev-tools. That takes about an hour on 2 cores (Qt; SQLite takes a minute) and needs
#    about 6 GB of free disk space while it runs, and root (or sudo) to install build packages.
#
# The result goes to $QUILLNEST_TOOLCHAIN_CACHE (default ~/.cache/quillnest)/qt6.4.2-mingw64 and is reused
# on later runs. Progress goes to stderr; the only line on stdout is the folder.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
name=qt6.4.2-mingw64
cache=${QUILLNEST_TOOLCHAIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillnest}
dest="$cache/$name"
archive=${QUILLNEST_TOOLCHAIN_ARCHIVE:-}
if [ -z "$archive" ]; then
    archive="$here/../shared/toolchains/$name.tar.xz"
    # A worktree lives elsewhere; its main checkout is the parent of the shared git folder.
    common=$(git -C "$here" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
    if [ ! -f "$archive" ] && [ -n "$common" ] && [ -f "$(dirname "$common")/../shared/toolchains/$name.tar.xz" ]; then
        archive="$(dirname "$common")/../shared/toolchains/$name.tar.xz"
    fi
fi
jobs=${JOBS:-2}

say() { echo "windows-toolchain: $*" >&2; }

complete() {
    [ -f "$1/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$1/plugins/platforms/qwindows.dll" ] &&
        [ -f "$1/sqlite/sqlite3.c" ] && [ -f "$1/sqlite/sqlite3.h" ]
}

if complete "$dest"; then
    echo "$dest"
    exit 0
fi
mkdir -p "$cache"

# Unpacking happens in a scratch folder beside the destination and is moved in at the end, so an
# interrupted run never leaves a half toolchain that a later run would take for a whole one.
scratch=$(mktemp -d "$cache/.$name.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if [ -f "$archive" ]; then
    sum_file="$archive.sha256"
    if [ ! -f "$sum_file" ]; then
        say "no checksum beside $archive ($sum_file): refusing to use it"
        exit 1
    fi
    expected=$(awk '{print $1; exit}' "$sum_file")
    actual=$(sha256sum "$archive" | awk '{print $1}')
    if [ "$expected" != "$actual" ]; then
        say "checksum mismatch for $archive (expected $expected, got $actual)"
        exit 1
    fi
    say "unpacking $archive"
    tar -xJf "$archive" -C "$scratch"
    if ! complete "$scratch/$name"; then
        say "$archive does not hold a complete $name folder"
        exit 1
    fi
    rm -rf "$dest"
    mv "$scratch/$name" "$dest"
    echo "$dest"
    exit 0
fi

say "no prebuilt archive at $archive: building from Debian's source packages (about an hour on 2 cores)"

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
qt_version=6.4.2+dfsg-10
sqlite_version=3.40.1-2+deb12u2

# Source packages need a deb-src entry; add one for bookworm main unless one is there.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    say "adding a deb-src entry for bookworm main"
    # The same archive and signing key as the binary entries (a second entry with a different key makes
    # apt refuse every list).
    $sudo tee /etc/apt/sources.list.d/quillnest-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    dpkg-dev cmake ninja-build g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 \
    qt6-base-dev-tools libwine-dev tcl perl python3 >&2

host_tools_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
case "$host_tools_version" in
    6.4.2*) ;;
    *) say "qt6-base-dev-tools is $host_tools_version; the host tools must be Qt 6.4.2"; exit 1 ;;
esac

src="$scratch/src"
mkdir -p "$src"
(cd "$src" && apt-get source --only-source -qq "qt6-base=$qt_version" "sqlite3=$sqlite_version" >&2)
qt_src=$(find "$src" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
sqlite_src=$(find "$src" -maxdepth 1 -type d -name 'sqlite3-*' | head -n1)
if [ -z "$qt_src" ] || [ -z "$sqlite_src" ]; then
    say "apt-get source did not unpack qt6-base and sqlite3"
    exit 1
fi

out="$scratch/$name"
mkdir -p "$out/lib/cmake" "$out/sqlite" "$out/bin"

# The toolchain file Qt is built with; it is kept beside Qt's CMake packages for reference.
cat >"$out/lib/cmake/mingw-w64-x86_64-example.cmake" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN

# Two mends. Debian's source drops Qt's bundled Wintab headers: take them from wine's development headers,
# with a wrapper that defines the three wine-only macros they use. And Qt 6.4.2's Windows platform plugin
# does not build without OpenGL unless its two dynamicgl checks also require OpenGL.
wintab="$qt_src/src/3rdparty/wintab"
mkdir -p "$wintab"
wine_include=$(dirname "$(find /usr/include/wine -name wintab.h -path '*windows*' | head -n1)")
cp "$wine_include/pktdef.h" "$wintab/pktdef.h"
cp "$wine_include/wintab.h" "$wintab/wintab_wine.h"
cat >"$wintab/wintab.h" <<'WINTAB'
#pragma once
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type)
#endif
#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(func) func##W
#else
#define WINELIB_NAME_AW(func) func##A
#endif
#endif
#ifndef API
#define API WINAPI
#endif
#include "wintab_wine.h"
WINTAB
window_cpp="$qt_src/src/plugins/platforms/windows/qwindowswindow.cpp"
sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' "$window_cpp"

say "configuring Qt"
cmake -S "$qt_src" -B "$scratch/qt-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$out/lib/cmake/mingw-w64-x86_64-example.cmake" \
    -DCMAKE_INSTALL_PREFIX="$dest" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_schannel=ON -DFEATURE_openssl=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF >&2
say "building Qt (the long part)"
cmake --build "$scratch/qt-build" -j "$jobs" >&2
# Qt installs to its final prefix; install into the scratch copy and move it in with the rest.
DESTDIR="$scratch/staged" cmake --install "$scratch/qt-build" >&2
cp -a "$scratch/staged$dest/." "$out/"

say "making the SQLite amalgamation"
(cd "$sqlite_src" && ./configure >/dev/null && make sqlite3.c >&2)
cp "$sqlite_src/sqlite3.c" "$sqlite_src/sqlite3.h" "$sqlite_src/sqlite3ext.h" "$out/sqlite/"

# The MinGW runtime DLLs the Qt DLLs load.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    found=$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")
    if [ ! -f "$found" ]; then
        found=$(find /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32 -name "$dll" -path '*posix*' 2>/dev/null |
            head -n1)
    fi
    [ -f "$found" ] || found=$(find /usr/x86_64-w64-mingw32 -name "$dll" | head -n1)
    cp "$found" "$out/bin/"
done
find "$out/bin" "$out/plugins" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

if ! complete "$out"; then
    say "the build finished but the result is incomplete"
    exit 1
fi
rm -rf "$dest"
mv "$out" "$dest"
echo "$dest"
