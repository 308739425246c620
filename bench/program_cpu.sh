#!/usr/bin/env bash
# The whole program's CPU use as a user has it: resting with its window shown, and while the user types
# ten keys a second into a captured application (mousepad, capture of every application on). Prints each
# as a percentage of one core, from the process's own user + system time over the same wall time.
# Runs inside a desktop session of its own: tests/e2e/run_in_session.sh bench/program_cpu.sh <quillnest> [s]
set -euo pipefail
exe=$1
seconds=${2:-60}

mkdir -p "$APPDATA/Quillnest"
printf '{\n  "capture_all_apps": true\n}\n' >"$APPDATA/Quillnest/app_settings.json"

pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT
openbox >/dev/null 2>&1 &
pids+=($!)
"$exe" >/dev/null 2>&1 &
program=$!
pids+=("$program")
xdotool search --sync --onlyvisible --name 'Quillnest|笔巢' >/dev/null

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$program/stat"; }
# Percentage of one core that the program used while "$@" ran.
measure() {
    local before after started ended
    before=$(cpu_ticks)
    started=$(date +%s.%N)
    "$@"
    after=$(cpu_ticks)
    ended=$(date +%s.%N)
    awk -v t="$((after - before))" -v hz="$ticks" -v a="$started" -v b="$ended" \
        'BEGIN { printf "%.2f", 100 * t / hz / (b - a) }'
}

sleep 5 # start-up settles: the first library load and the first application check
echo "idle_cpu_percent $(measure sleep "$seconds")"

mousepad >/dev/null 2>&1 &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --class mousepad | head -n 1)
xdotool windowactivate --sync "$window"
sleep 2
typing() {
    # Ten keys a second: a sentence, Enter, again, for the whole measurement.
    local sentence="please summarise the design notes of the sync layer in three short points"
    local end=$((SECONDS + seconds))
    while ((SECONDS < end)); do
        xdotool type --delay 100 "$sentence"
        xdotool key Return
    done
}
echo "typing_cpu_percent $(measure typing)"
