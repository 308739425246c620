#!/usr/bin/env bash
# Installs what is missing, builds everything once with warnings as errors and runs every test; then builds
# the core and its unit tests again with AddressSanitizer and UndefinedBehaviorSanitizer and runs those.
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

echo "== core with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset ci-sanitize
cmake --build --preset ci-sanitize -j "$jobs"
ctest --preset ci-sanitize

echo "== package: build the DEB, unpack it, start the installed program"
bash scripts/package-test.sh

echo "== Windows backend under wine"
bash scripts/wine-tests.sh

echo "== fuzz the snapshot reader"
bash scripts/fuzz.sh 30

echo "== Windows installer recipe"
bash scripts/check-windows-installer.sh
