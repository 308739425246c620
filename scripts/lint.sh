#!/usr/bin/env bash
# Style and static checks. Every C++ file is formatted as .clang-format says, and clang-tidy (.clang-tidy:
# bug-prone patterns, performance, identifier naming) passes over every source file of src/ that this
# machine compiles. clang-tidy reads the compile commands of a configured and built tree (generated
# headers must exist): build/ci unless the first argument names another.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}

echo "== clang-format"
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^third_party/')
clang-format --dry-run --Werror "${files[@]}"

echo "== clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: no $build/compile_commands.json; configure and build that tree first" >&2
    exit 2
fi
started=$(date +%s)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# run-clang-tidy takes a regular expression of the files to check: the sources under src/.
# run-clang-tidy colours its output whatever it is written to; the colour codes are taken out first.
status=0
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "^$PWD/src/.*\.cpp$" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$log" ||
    status=$?
if [ "$status" -ne 0 ] || grep -qE '^/.*: (warning|error): ' "$log"; then
    grep -E '^/.*: (warning|error): ' "$log" | sort -u >&2 || tail -n 40 "$log" >&2
    echo "lint: clang-tidy found the problems above" >&2
    exit 1
fi
echo "   clang-tidy took $(($(date +%s) - started)) s"
