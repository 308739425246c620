#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs every one of them; figures go to standard output.
# Extra arguments go to each benchmark (for example --benchmark_filter=similarity).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d /tmp/quillnest-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export APPDATA="$work/appdata" HOME="$work/home" XDG_CONFIG_HOME="$work/config"
for b in build/bench/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    case "$(basename "$b")" in
    bench_linux_*)
        # Needs an X display, a D-Bus session and the accessibility bus: a throw-away session of its own.
        # The session's daemons are chatty on stderr: keep it, and show its end only when the run fails.
        log="$work/$(basename "$b").log"
        if ! tests/e2e/run_in_session.sh "$b" --benchmark_repetitions=5 \
            --benchmark_report_aggregates_only=true "$@" 2>"$log"; then
            tail -n 20 "$log" >&2
            exit 1
        fi
        ;;
    *)
        "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
        ;;
    esac
done

echo "== the whole program's CPU use, resting and while the user types (60 s each)"
log="$work/program_cpu.log"
if ! tests/e2e/run_in_session.sh bench/program_cpu.sh "$PWD/build/bench/src/program/quillnest" 60 2>"$log"; then
    tail -n 20 "$log" >&2
    exit 1
fi
