#!/usr/bin/env bash
# Runs one command inside a throw-away desktop session: its own Xvfb display, a D-Bus session bus (the
# accessibility bus starts on demand from it), and HOME, XDG folders and APPDATA in a temporary folder.
# Everything started here is stopped by PID when the command ends.
set -uo pipefail

root=$(mktemp -d /tmp/quillnest-e2e.XXXXXX)
mkdir -p "$root/home" "$root/config" "$root/runtime" "$root/appdata" "$root/data" "$root/cache"
chmod 700 "$root/runtime"

display=""
for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=":$n"
        break
    fi
done
if [ -z "$display" ]; then
    echo "no free X display number" >&2
    exit 1
fi

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT

for _ in $(seq 1 100); do
    if [ -e "/tmp/.X11-unix/X${display#:}" ]; then
        break
    fi
    sleep 0.05
done

export DISPLAY="$display"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export APPDATA="$root/appdata"
export QUILLNEST_E2E_ROOT="$root"
export NO_AT_BRIDGE=0
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

dbus-run-session -- "$@"
status=$?
exit "$status"
