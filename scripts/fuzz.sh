#!/usr/bin/env bash
# Builds the snapshot-reader fuzz target with clang and libFuzzer and runs it for a bounded time.
#   scripts/fuzz.sh [seconds]   (default 60)
# The corpus grows in build/fuzz/corpus (seeded from tests/fuzz/corpus); a crash leaves its input in
# build/fuzz/artifacts and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
cxx="${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++)}"
build=build/fuzz
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

cmake -S . -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLNEST_FUZZ=ON -DQUILLNEST_CORE_ONLY=ON -DQUILLNEST_BUILD_TESTS=OFF -DQUILLNEST_WERROR=ON
cmake --build "$build" -j "$jobs" --target fuzz_snapshot

mkdir -p "$build/corpus" "$build/artifacts"
cp -n tests/fuzz/corpus/* "$build/corpus/" 2>/dev/null || true
"$build/tests/fuzz/fuzz_snapshot" "$build/corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1
