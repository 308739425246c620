#!/usr/bin/env bash
# Installs what is missing, builds everything once with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test (unit, widget, start-up, Linux e2e) in that build; then the
# style and static checks, the threaded tests under ThreadSanitizer, the packaged program, the Windows side
# under wine and a short fuzz run. Each stage prints its time.
set -euo pipefail
cd "$(dirname "$0")/.."

ci_started=$(date +%s)
stage_started=$ci_started
stage() {
    local now
    now=$(date +%s)
    [ -n "${stage_name:-}" ] && echo "   ($stage_name: $(((now - stage_started) / 60)) min $(((now - stage_started) % 60)) s)"
    stage_name=$1
    stage_started=$now
    echo "== $1"
}

stage "layers: includes between the source folders"
bash scripts/check-layers.sh

stage "install what is missing"
bash scripts/install-deps.sh

jobs=$(nproc)

stage "build everything and run every test under ASan and UBSan (warnings as errors)"
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci

stage "style and static checks"
bash scripts/lint.sh build/ci

stage "the threaded tests under ThreadSanitizer"
cmake --preset ci-tsan
cmake --build --preset ci-tsan -j "$jobs"
ctest --preset ci-tsan

stage "package: build the DEB, unpack it, start the installed program"
bash scripts/package-test.sh

stage "Windows under wine: the whole program and its tests cross-built, every test under wine, the real quillnest.exe end to end and the installer"
bash scripts/wine-tests.sh

stage "fuzz the snapshot reader"
bash scripts/fuzz.sh 30
stage "done"
echo "CI took $((($(date +%s) - ci_started) / 60)) min"
