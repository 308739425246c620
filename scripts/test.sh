#!/usr/bin/env bash
# Installs what is missing, builds everything once with warnings as errors and runs every test; then builds
# the core and its tests again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== layers: includes between the source folders"
bash scripts/check-layers.sh

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== build and test (warnings as errors)"
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci

echo "== core and its tests with AddressSanitizer and UndefinedBehaviorSanitizer"
started=$(date +%s)
cmake --preset ci-sanitize
cmake --build --preset ci-sanitize -j "$jobs"
ctest --preset ci-sanitize
echo "   ASan/UBSan took $(( ($(date +%s) - started) / 60 )) min"
# The whole program under ASan/UBSan (preset ci-sanitize-all) and the thread tests under ThreadSanitizer
# (preset ci-tsan) are run by hand for now: see docs/building.md.

echo "== package: build the DEB, unpack it, start the installed program"
bash scripts/package-test.sh

echo "== Windows backend under wine"
bash scripts/wine-tests.sh --backend

echo "== fuzz the snapshot reader"
bash scripts/fuzz.sh 30

