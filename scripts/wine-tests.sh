#!/usr/bin/env bash
# The Windows program, from Linux: cross-builds the whole program and its tests with MinGW-w64 against Qt
# for Windows (scripts/windows-toolchain.sh), then, in one throw-away wine prefix on a private X display:
# the tests under wine (CTest, wine as the cross-compiling emulator), the real quillnest.exe end to end
# (scripts/wine-e2e.sh), and the installer built, installed, started and uninstalled
# (scripts/windows-installer.sh, scripts/wine-installer-check.sh). Nothing is written to HOME except the
# toolchain cache (~/.cache/quillnest, or QUILLNEST_TOOLCHAIN_CACHE).
#   SCREENSHOTS=docs/screenshots  also saves the window under wine in each language there.
#   wine-tests.sh --backend  builds and runs only the Qt-free Windows backend and its test programs
#                            (preset mingw-cross-backend: no Qt needed).
#   wine-tests.sh --no-installer  everything but the installer round trip.
#   wine-tests.sh --program  the backend tests, then only the program: quillnest.exe, quillnest-cli.exe and
#                            the end-to-end helpers cross-built, the real exe end to end and the installer
#                            round trip, without the cross build and wine run of every unit and widget
#                            test (a quicker check while working on the Windows side).
# Without options (what CI runs) everything: about 9 minutes of cross build and 6 of tests on 2 cores.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-2}
started=$(date +%s)

mode=${1:-}
if [ "$mode" = "--backend" ] || [ "$mode" = "--program" ]; then
    echo "== Windows backend: MinGW-w64 cross build"
    cmake --preset mingw-cross-backend >/dev/null
    cmake --build --preset mingw-cross-backend -j "$jobs"
    # shellcheck source=lib/wine-env.sh
    source scripts/lib/wine-env.sh
    wine_ready=1
    echo "== Windows backend tests under wine"
    ctest --preset mingw-cross-backend -L wine
    echo "== wine part took $(($(date +%s) - started)) s"
    [ "$mode" = "--backend" ] && exit 0
fi

echo "== Qt for Windows (MinGW-w64)"
QUILLNEST_WINDOWS_QT=$(bash scripts/windows-toolchain.sh)
export QUILLNEST_WINDOWS_QT

cmake --preset mingw-cross >/dev/null
if [ "$mode" = "--program" ]; then
    echo "== Windows: MinGW-w64 cross build of the program, the command line and the end-to-end helpers"
    targets=(quillnest quillnest-cli password_window)
    [ -n "${SCREENSHOTS:-}" ] && targets+=(window_shot)
    cmake --build --preset mingw-cross -j "$jobs" --target "${targets[@]}"
else
    echo "== Windows: MinGW-w64 cross build of the whole program and its tests"
    cmake --build --preset mingw-cross -j "$jobs"
fi
built=$(date +%s)

# shellcheck source=lib/wine-env.sh
[ -n "${wine_ready:-}" ] || source scripts/lib/wine-env.sh

if [ "$mode" != "--program" ]; then
    echo "== Windows tests under wine"
    ctest --preset mingw-cross
fi
tested=$(date +%s)

echo "== the real quillnest.exe end to end under wine"
bash scripts/wine-e2e.sh build/mingw-cross/bin "${SCREENSHOTS:-}"

if [ "$mode" != "--no-installer" ]; then
    echo "== installer: built, installed, started and uninstalled under wine"
    setup=$(bash scripts/windows-installer.sh | tail -n1)
    bash scripts/wine-installer-check.sh "$setup"
fi

ended=$(date +%s)
echo "== wine part took $((ended - started)) s (build $((built - started)) s, tests $((tested - built)) s," \
    "end to end and installer $((ended - tested)) s)"
