#!/bin/sh
# Runs a test program inside a private D-Bus session that holds an unlocked Secret Service
# (gnome-keyring), so that the keyring path is exercised without touching the user's own keyring.
# Without dbus-run-session or gnome-keyring-daemon the test runs as it is and skips its keyring case.
set -u
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    exec "$@"
fi
runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime QUILLNEST_KEYRING_TEST=1 dbus-run-session -- sh -c '
    printf "%s" quillnest-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    exec "$@"' sh "$@"
status=$?
rm -rf "$runtime"
exit $status
