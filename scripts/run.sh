#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Quillnest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset linux-release
cmake --build --preset linux-release
exec ./build/linux-release/src/quillnest "$@"
