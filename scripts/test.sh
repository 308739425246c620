#!/usr/bin/env bash
# Installs what is missing, builds everything once with warnings as errors and runs every test; then builds
# the tests again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all (the program's
# start-up and the Linux e2e included), and the tests that drive threads with ThreadSanitizer.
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

echo "== every test, the program's start-up and the Linux e2e with AddressSanitizer and UndefinedBehaviorSanitizer"
started=$(date +%s)
cmake --preset ci-sanitize
cmake --build --preset ci-sanitize -j "$jobs"
ctest --preset ci-sanitize
echo "   ASan/UBSan took $(( ($(date +%s) - started) / 60 )) min"

echo "== the tests that drive the capture, polling, sync and AI threads with ThreadSanitizer"
started=$(date +%s)
cmake --preset ci-tsan
cmake --build --preset ci-tsan -j "$jobs"
ctest --preset ci-tsan
echo "   TSan took $(( ($(date +%s) - started) / 60 )) min"

echo "== package: build the DEB, unpack it, start the installed program"
bash scripts/package-test.sh

echo "== Windows backend under wine"
bash scripts/wine-tests.sh --backend

echo "== fuzz the snapshot reader"
bash scripts/fuzz.sh 30

