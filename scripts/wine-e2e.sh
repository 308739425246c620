#!/usr/bin/env bash
# End to end under wine: the real quillnest.exe of a cross build, started as a user starts it, on the wine
# prefix and X display that scripts/lib/wine-env.sh made (wine-tests.sh sources it and calls this script).
#   wine-e2e.sh <folder with quillnest.exe, quillnest-cli.exe and the helpers> [screenshot folder]
# Checks: an empty %APPDATA% gets its settings and library where the README says; the window shows;
# typing into wine's notepad (capture-all) lands in prompts.db with its source, read back with
# quillnest-cli; typing into a password edit stores nothing; a second start brings the window back, also
# after it was closed to the tray; start at login writes and removes the Run value; an API key saved in the
# AI dialog is kept with DPAPI and read back by quillnest-cli; a session end keeps the prompt in progress.
set -euo pipefail
bin=$(cd "$1" && pwd)
shots=${2:-}
: "${WINEPREFIX:?run through scripts/wine-tests.sh}"

failures=0
pass() { echo "  ok   $*"; }
fail() {
    echo "  FAIL $*"
    failures=$((failures + 1))
}

appdata_win=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
appdata=$(winepath -u "$appdata_win" 2>/dev/null)
home="$appdata/Quillnest"
settings="$home/app_settings.json"
db="$home/data/prompts.db"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# Window ids of visible windows whose title is exactly $1.
visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }
wait_for() { # <seconds> <command...>: until the command succeeds
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.5
    done
}
has_window() { [ -n "$(visible "$1")" ]; }
no_window() { [ -z "$(visible "$1")" ]; }
# Wine shows a program's command line as it was started: here a Unix path, from Windows a Windows one.
copies_pattern='(^|[\\/])quillnest\.exe( |$)'
running_copies() { pgrep -fc "$copies_pattern" || true; }
stop_program() {
    wine taskkill /IM quillnest.exe /F >/dev/null 2>&1 || true
    wait_for 20 bash -c "[ \"\$(pgrep -fc '$copies_pattern' || true)\" = 0 ]" || true
    sleep 1
}
# Ends the helper windows and waits until they are gone: a helper started while the last one is still
# being ended may be ended with it.
stop_helpers() {
    wine taskkill /IM password_window.exe /F >/dev/null 2>&1 || true
    wait_for 20 bash -c "[ \"\$(pgrep -fc 'password_window\.exe' || true)\" = 0 ]" || true
}
start_program() {
    (cd "$bin" && wine "$bin/quillnest.exe" >"$WINE_WORK/quillnest-$1.log" 2>&1 &)
}
cli() { wine "$bin/quillnest-cli.exe" "$@" 2>/dev/null | tr -d '\r'; }
set_setting() { # <key> <json value>
    python3 - "$settings" "$1" "$2" <<'PY'
import json, sys
path, key, value = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
with open(path, encoding="utf-8") as f:
    data = json.load(f)
data[key] = value
with open(path, "w", encoding="utf-8") as f:
    json.dump(data, f, ensure_ascii=False, indent=2)
PY
}
type_into() { # <window id> <text>: types the text and Enter
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    sleep 0.5
    xdotool type --delay 40 "$2"
    xdotool key Return
}
title_en="Quillnest - AI prompt library"
title_zh="笔巢 - AI 提示词库"
window_title() { if has_window "$title_en"; then echo "$title_en"; else echo "$title_zh"; fi; }

echo "-- first start with an empty %APPDATA%"
rm -rf "$home"
start_program first
if wait_for 60 bash -c "[ -n \"\$(xdotool search --onlyvisible --name '^($title_en|$title_zh)\$' 2>/dev/null)\" ]"; then
    pass "the window shows"
else
    fail "no window within 60 s"
fi
if wait_for 20 test -s "$settings"; then pass "settings in %APPDATA%\\Quillnest\\app_settings.json"; else fail "no $settings"; fi
if wait_for 20 test -s "$db"; then pass "library in %APPDATA%\\Quillnest\\data\\prompts.db"; else fail "no $db"; fi
if wine reg query "$run_key" /v "笔巢" 2>/dev/null | tr -d '\r' | grep -qi 'quillnest\.exe'; then
    pass "start at login (on by default) wrote the Run value"
else
    fail "no Run value after the first start"
fi

if [ -n "$shots" ]; then
    echo "-- screenshots in both languages"
    mkdir -p "$shots"
    # A few prompts, so the list shows what a user sees (later checks look for their own texts only).
    stop_program
    cli add --source ChatGPT "Explain the difference between a process and a thread, with one example of each" >/dev/null
    cli add --source Kimi "用三句话总结这篇文章的要点，并指出作者最主要的论据是什么" >/dev/null
    cli add --source Claude "Rewrite this paragraph for a ten-year-old reader, keeping every fact intact" >/dev/null
    for code in zh en; do
        stop_program
        set_setting lang "\"$code\""
        start_program "shot-$code"
        want=$title_en
        [ "$code" = zh ] && want=$title_zh
        if wait_for 60 has_window "$want"; then
            sleep 12 # let the list fill, the window settle and the started balloon (over the title) go
            xdotool windowactivate --sync "$(visible "$want" | head -n1)" 2>/dev/null || true
            sleep 1
            if wine "$bin/window_shot.exe" "$want" "$(winepath -w "$shots/windows-$code-main.png")" >/dev/null 2>&1 &&
                [ -s "$shots/windows-$code-main.png" ]; then
                pass "screenshot windows-$code-main.png"
            else
                fail "no screenshot of the $code window"
            fi
        else
            fail "no $code window"
        fi
    done
fi

echo "-- typing into notepad and into a password edit"
stop_program
set_setting capture_all_apps true
set_setting capture_include_excluded true
start_program capture
wait_for 60 bash -c "[ -n \"\$(xdotool search --onlyvisible --name '^($title_en|$title_zh)\$' 2>/dev/null)\" ]" ||
    fail "no window after the restart"
sleep 3
prompt="Explain how a hash map resolves collisions in three short paragraphs"
(wine notepad >/dev/null 2>&1 &)
if wait_for 30 bash -c '[ -n "$(xdotool search --onlyvisible --name "Notepad" 2>/dev/null)" ]'; then
    type_into "$(xdotool search --onlyvisible --name "Notepad" | head -n1)" "$prompt"
    sleep 3
    found=$(cli --json list --search "hash map resolves" || true)
    if python3 -c '
import json, sys
records = json.loads(sys.argv[1] or "[]")
ok = any(r["content"] == sys.argv[2] and r["source_app"] == "记事本" for r in records)
sys.exit(0 if ok else 1)' "$found" "$prompt"; then
        pass "notepad typing stored exactly, with source 记事本 (read with quillnest-cli)"
    else
        fail "notepad typing not stored as typed: $found"
    fi
else
    fail "wine's notepad did not show"
fi
wine taskkill /IM notepad.exe /F >/dev/null 2>&1 || true

secret="correct-horse-battery-staple-never-stored-0451"
(cd "$bin" && wine "$bin/password_window.exe" >/dev/null 2>&1 &)
if wait_for 30 has_window "Quillnest masked edit"; then
    type_into "$(visible "Quillnest masked edit" | head -n1)" "$secret"
    sleep 3
    if [ -z "$(cli --json list --search "battery-staple" | tr -d '[] \n')" ] &&
        ! grep -aq "battery-staple" "$db" "$db-wal" 2>/dev/null; then
        pass "nothing typed into the password edit is stored"
    else
        fail "password text reached the library"
    fi
else
    fail "the password window did not show"
fi
stop_helpers

# A password manager's auto-type: user name, Tab, password, Enter at 10 ms a key (SendInput), then the
# same with a click into the password edit; both edits are in one top-level window.
(cd "$bin" && wine "$bin/password_window.exe" --login >/dev/null 2>&1 &)
if wait_for 30 has_window "Quillnest account form"; then
    sleep 12 # its 4 s pause, two logins of about 90 keys each, and a pause between them
    leaked=""
    for piece in robert.smith "horse battery" alice.jones "monkey dishwasher" example-company; do
        if [ -n "$(cli --json list --search "$piece" | tr -d '[] \n')" ] || grep -aq "$piece" "$db" "$db-wal" 2>/dev/null; then
            leaked="$leaked $piece"
        fi
    done
    if [ -z "$leaked" ]; then
        pass "a login auto-typed at 10 ms a key, by Tab and by a click, stores nothing"
    else
        fail "login text reached the library:$leaked"
    fi
else
    fail "the login window did not show"
fi
stop_helpers

# Wine 8 answers LoadKeyboardLayout("00000407") with a handle but keeps the US layout active (AltGr then
# types nothing, in the application as in the hook's translation); whatever layout is active, the kept text
# is what the application shows, and with the German layout it has the @ and the euro sign.
report="$WINE_WORK/german.txt"
rm -f "$report"
(cd "$bin" && wine "$bin/password_window.exe" --german "$(winepath -w "$report")" >/dev/null 2>&1 &)
if wait_for 30 test -s "$report"; then
    sleep 3
    shown=$(sed -n 2p "$report")
    found=$(cli --json list --search "firma.de" || true)
    if python3 -c '
import json, sys
records = json.loads(sys.argv[1] or "[]")
shown, german = sys.argv[2], sys.argv[3] == "0407"
ok = any(r["content"] == shown.strip() for r in records)
sys.exit(0 if ok and (not german or ("@" in shown and "\u20ac" in shown)) else 1)' "$found" "$shown" \
        "$(sed -n 's/.*active \([0-9a-f]*\).*/\1/p' "$report")"; then
        pass "typed with the layout asked for ($(head -n1 "$report")): kept as the application shows it"
    else
        fail "the kept text differs from the application's '$shown': $found"
    fi
else
    fail "the German layout window did not report"
fi
stop_helpers

echo "-- a second start brings the first one's window back"
title=$(window_title)
# As a user closes it: a click into the list makes it the active window (without a window manager,
# X focus alone does not), then Alt+F4, the system's close command. xdotool's windowclose would destroy
# the X window behind wine's back instead.
xdotool mousemove --window "$(visible "$title" | head -n1)" 500 400 click 1
sleep 0.5
xdotool key alt+F4
if wait_for 10 no_window "$title" && [ "$(running_copies)" -ge 1 ]; then
    pass "closing the window keeps the program running in the tray"
else
    fail "closing the window did not hide it to the tray"
fi
second_started=$SECONDS
(cd "$bin" && timeout 60 wine "$bin/quillnest.exe" >"$WINE_WORK/quillnest-second.log" 2>&1) && second=0 || second=$?
if [ "$second" -eq 0 ] && [ $((SECONDS - second_started)) -lt 60 ]; then
    pass "the second start exits"
else
    fail "the second start did not exit cleanly ($second)"
fi
if wait_for 15 has_window "$title"; then pass "the first one's window is back"; else fail "the window did not come back"; fi
if [ "$(running_copies)" -eq 1 ]; then pass "one copy running"; else fail "$(running_copies) copies running"; fi

echo "-- start at login turned off removes the Run value"
stop_program
set_setting autostart false
set_setting lang '"en"' # the next part clicks English controls
start_program no-autostart
wait_for 60 has_window "$title_en" || true
sleep 2
if wine reg query "$run_key" /v "笔巢" >/dev/null 2>&1; then
    fail "the Run value stayed after start at login was turned off"
else
    pass "the Run value is removed"
fi

echo "-- an API key saved in the AI dialog is kept with DPAPI and read back"
# The program keeps llm_config.json in its base folder: beside an installed copy, the source checkout
# for a build tree. A copy already there is put aside beside itself (never in the throw-away folder) and
# put back however this script ends; a copy put aside by a run that was cut short is the one kept.
repo=$(cd "$(dirname "$0")/.." && pwd)
for folder in "$bin" "$repo"; do
    if [ -e "$folder/llm_config.json" ] && [ ! -e "$folder/llm_config.json.before-e2e" ]; then
        mv "$folder/llm_config.json" "$folder/llm_config.json.before-e2e"
    fi
done
llm_server=""
end_llm_step() {
    local folder
    if [ -n "$llm_server" ]; then
        kill "$llm_server" 2>/dev/null || true
        wait "$llm_server" 2>/dev/null || true
        llm_server=""
    fi
    for folder in "$bin" "$repo"; do
        if [ -e "$folder/llm_config.json.before-e2e" ]; then
            mv -f "$folder/llm_config.json.before-e2e" "$folder/llm_config.json"
        else
            rm -f "$folder/llm_config.json"
        fi
    done
}
trap end_llm_step EXIT
# A stand-in for the model's service: answers every chat request and notes the Authorization header.
python3 - "$WINE_WORK/llm-port" "$WINE_WORK/llm-auth" <<'PY' &
import http.server, sys
port_file, auth_file = sys.argv[1], sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(auth_file, "a") as f:
            f.write(self.headers.get("Authorization", "") + "\n")
        body = b'{"choices": [{"message": {"role": "assistant", "content": "stand-in reply"}}]}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(port_file, "w") as f:
    f.write(str(server.server_port))
server.serve_forever()
PY
llm_server=$!
wait_for 10 test -s "$WINE_WORK/llm-port" || true
key="sk-e2e-dpapi-5c1b9f3a7d2e4068"
main=$(visible "$title_en" | head -n1)
# Window coordinates of the English window and dialog at their default sizes: the first row of the
# list, the AI analysis button, then the dialog's base URL, API key and model fields and its Save button.
xdotool mousemove --window "$main" 296 131 click 1
sleep 1
xdotool mousemove --window "$main" 240 711 click 1
if wait_for 20 has_window "AI analysis"; then
    dialog=$(visible "AI analysis" | head -n1)
    sleep 1
    for field in "177 http://127.0.0.1:$(cat "$WINE_WORK/llm-port")/v1" "204 $key" "231 stand-in-model"; do
        xdotool mousemove --window "$dialog" 456 "${field%% *}" click 1
        sleep 0.3
        xdotool type --delay 30 "${field#* }"
    done
    xdotool mousemove --window "$dialog" 60 381 click 1
    if wait_for 10 has_window "Success"; then xdotool key Return; fi
    config=""
    for folder in "$bin" "$repo" "$home"; do
        if [ -s "$folder/llm_config.json" ]; then
            config="$folder/llm_config.json"
            break
        fi
    done
    if [ -z "$config" ]; then
        fail "saving the AI configuration wrote no llm_config.json"
    elif grep -q "$key" "$config"; then
        fail "the API key is in llm_config.json in the clear"
    elif python3 -c '
import base64, json, sys
blob = base64.b64decode(json.load(open(sys.argv[1], encoding="utf-8"))["api_key"], validate=True)
sys.exit(0 if len(blob) > 40 else 1)' "$config"; then
        pass "the API key is in llm_config.json only as a DPAPI blob"
    else
        fail "llm_config.json holds no protected key: $(cat "$config")"
    fi
    id=$(cli --json list --limit 1 | python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["id"])' || true)
    reply=$(cli analyze --ids "$id" || true)
    if [ "$reply" = "stand-in reply" ] && grep -qxF "Bearer $key" "$WINE_WORK/llm-auth" 2>/dev/null; then
        pass "quillnest-cli read the key back and sent it"
    else
        fail "the key was not read back (reply '$reply', sent '$(cat "$WINE_WORK/llm-auth" 2>/dev/null)')"
    fi
else
    fail "the AI dialog did not open"
fi
end_llm_step
trap - EXIT

echo "-- the session ends with a prompt typed and not sent: it is kept"
stop_program
start_program session-end
wait_for 60 has_window "$title_en" || fail "no window before the session end"
sleep 3
unsent="Summarise the minutes of the planning meeting before the session ends"
(cd "$bin" && wine "$bin/password_window.exe" --plain >/dev/null 2>&1 &)
if wait_for 30 has_window "Quillnest plain edit"; then
    edit_window=$(visible "Quillnest plain edit" | head -n1)
    xdotool windowactivate --sync "$edit_window" 2>/dev/null || xdotool windowfocus --sync "$edit_window"
    sleep 0.5
    xdotool type --delay 20 "$unsent"
    # At once, long before the 5 s pause that ends an input by itself: wine sends WM_QUERYENDSESSION and
    # WM_ENDSESSION to every window, then ends the processes.
    wineboot --end-session >/dev/null 2>&1 || true
    wait_for 30 bash -c "[ \"\$(pgrep -fc '$copies_pattern' || true)\" = 0 ]" || true
    found=$(cli --json list --search "planning meeting" || true)
    if python3 -c '
import json, sys
sys.exit(0 if any(r["content"] == sys.argv[2] for r in json.loads(sys.argv[1] or "[]")) else 1)' "$found" "$unsent" &&
        grep -q "会话即将结束" "$home/logs/笔巢_crash.log" 2>/dev/null; then
        pass "the input in progress is in prompts.db after the session end (saved by the session-end request)"
    else
        fail "the input in progress was lost at the session end: $found"
    fi
else
    fail "the plain edit window did not show"
fi
stop_program

if [ "$failures" -ne 0 ]; then
    echo "end to end under wine: $failures failed"
    for log in "$WINE_WORK"/quillnest-*.log; do
        echo "--- $log"
        tail -n 20 "$log" || true
    done
    exit 1
fi
echo "end to end under wine: all passed"
