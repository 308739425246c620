#!/usr/bin/env bash
# The installer round trip under wine, on the prefix and display of scripts/lib/wine-env.sh (called by
# wine-tests.sh):   wine-installer-check.sh <Quillnest-...-setup.exe>
# A silent per-user install, the installed program started and showing its window, a silent uninstall
# that removes the program, and the user's %APPDATA%\Quillnest left where it was.
set -euo pipefail
setup=$1
: "${WINEPREFIX:?run through scripts/wine-tests.sh}"

failures=0
pass() { echo "  ok   $*"; }
fail() {
    echo "  FAIL $*"
    failures=$((failures + 1))
}
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.5
    done
}
windows_folder() { winepath -u "$(wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
has_window() { [ -n "$(xdotool search --onlyvisible --name '^(Quillnest - AI prompt library|笔巢 - AI 提示词库)$' 2>/dev/null)" ]; }

target="$(windows_folder LOCALAPPDATA)/Programs/Quillnest"
appdata="$(windows_folder APPDATA)/Quillnest"

wine "$setup" /S >/dev/null 2>&1 || true
if wait_for 60 test -f "$target/uninstall.exe"; then
    pass "silent per-user install into %LOCALAPPDATA%\\Programs\\Quillnest"
else
    fail "nothing installed in $target"
fi
for file in quillnest.exe quillnest-cli.exe Qt6Core.dll platforms/qwindows.dll _internal/translations/zh.json; do
    [ -f "$target/$file" ] || fail "the install lacks $file"
done
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillnest' /v DisplayVersion >/dev/null 2>&1; then
    pass "Apps & features entry written"
else
    fail "no Uninstall entry"
fi

(cd "$target" && wine "$target/quillnest.exe" >/dev/null 2>&1 &)
if wait_for 60 has_window; then pass "the installed program starts and shows its window"; else fail "the installed program shows no window"; fi
if wait_for 20 test -s "$appdata/app_settings.json"; then pass "it keeps its settings in %APPDATA%\\Quillnest"; else fail "no settings written"; fi
wine taskkill /IM quillnest.exe /F >/dev/null 2>&1 || true
wait_for 20 bash -c '[ "$(pgrep -fc "^[A-Za-z]:.*\\\\quillnest\\.exe" || true)" = 0 ]' || true

wine "$target/uninstall.exe" /S >/dev/null 2>&1 || true
if wait_for 60 bash -c "[ ! -e '$target/quillnest.exe' ] && [ ! -e '$target/Qt6Core.dll' ]"; then
    pass "silent uninstall removes the program"
else
    fail "the program is still in $target after uninstalling"
fi
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillnest' >/dev/null 2>&1; then
    fail "the Uninstall entry stayed"
fi
if [ -s "$appdata/app_settings.json" ] && [ -s "$appdata/data/prompts.db" ]; then
    pass "%APPDATA%\\Quillnest (settings and library) is still there"
else
    fail "the user's data went with the program"
fi

if [ "$failures" -ne 0 ]; then
    echo "installer round trip under wine: $failures failed"
    exit 1
fi
echo "installer round trip under wine: all passed"
