#!/bin/sh
# The emulator CTest runs every Windows test program through: wine, with the APPDATA CTest gave the test.
# Wine sets APPDATA from the prefix's user profile whatever the Unix environment says, so without this every
# test would share (and the tests that empty their sandbox would empty) C:\users\<name>\AppData\Roaming, and
# tests running side by side would see each other's files. cmd sets the variable, then starts the program;
# its exit status is the program's. Wine maps drive Z: to the Unix root, so Z: plus the Unix path with
# backslashes names the same folder.
set -eu
# A test may tell wine's own limits from the program's by this (each such case says why).
export QUILLNEST_UNDER_WINE=1
program=$1
shift
windows_path() {
    printf 'Z:%s' "$1" | sed 's#/#\\#g'
}
if [ -z "${APPDATA:-}" ]; then
    exec wine "$program" "$@"
fi
# Wine hands cmd this line as one quoted argument and escapes any quote inside it with a backslash,
# which cmd does not read: the line holds no quotes, so neither the paths nor the arguments may hold
# blanks or cmd's own characters.
line="set APPDATA=$(windows_path "$APPDATA")&&$(windows_path "$program")"
plain_word() {
    case $1 in
    *[[:space:]\"\'\&\|\<\>^%,]*)
        echo "wine-test-run.sh: cannot pass '$1' through cmd" >&2
        exit 2
        ;;
    esac
}
plain_word "$APPDATA"
plain_word "$program"
for argument in "$@"; do
    plain_word "$argument"
    line="$line $argument"
done
# Qt Test writes to the debugger, not to stdout, when the process has no console window (as under wine):
# a Qt test is told to write its log to the file CTest names in QUILLNEST_QTEST_LOG, shown afterwards.
if [ -z "${QUILLNEST_QTEST_LOG:-}" ]; then
    exec wine cmd /c "$line"
fi
plain_word "$QUILLNEST_QTEST_LOG"
mkdir -p "$(dirname "$QUILLNEST_QTEST_LOG")"
rm -f "$QUILLNEST_QTEST_LOG"
status=0
wine cmd /c "$line -o $(windows_path "$QUILLNEST_QTEST_LOG"),txt" || status=$?
[ -f "$QUILLNEST_QTEST_LOG" ] && cat "$QUILLNEST_QTEST_LOG"
exit "$status"
