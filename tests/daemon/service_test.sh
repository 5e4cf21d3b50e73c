#!/bin/bash
# The Windows service under Wine, in a fresh prefix of its own inside the test
# namespace: the options, --install, a boot of the prefix that starts it with
# nobody logged on, workstations on host B, their events (read from Wine's
# ReportEventW trace), --status, sc stop with one still joined and --report
# after it, a start with the port taken, standby beside another server and
# the take-over when it goes, --uninstall; the status page on loopback, and
# --web-settings as the installers run it.
#   service_test.sh WINE_RUN SERVICE_EXE DRIVER NETSH_RECORDER FILE_HOLDER
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/second_host.sh"
. "$here/../../tools/lib/env.sh"
require_test_netns
WINE_RUN=$1 SERVICE=$2 DRIVER=$3 NETSH_RECORDER=$4 FILE_HOLDER=$5
WORKSTATION=${TRV_SOURCE_DIR:-$here/../..}/build/native/tools/workstation/trv-workstation
NATIVE_SERVER=${TRV_NATIVE_SERVER:-}
[ -x "$WORKSTATION" ] && [ -x "$NATIVE_SERVER" ] ||
  { echo "the native build's trv-workstation and trvlicman-headless are needed on host B (./test builds them): skipped"; exit 77; }

. "$here/../support/wine_checks.sh"
wine_work service-test
HOLDER_PID=
end_prefix() {
  stop_b
  [ -n "${STAYS_PID:-}" ] && kill "$STAYS_PID" 2>/dev/null
  [ -n "$HOLDER_PID" ] && kill "$HOLDER_PID" 2>/dev/null
  "$(wine_server)" -k 2>/dev/null
  [ -n "${PORT_PID:-}" ] && kill "$PORT_PID" 2>/dev/null
  [ -n "${TRV_KEEP_WORK:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap end_prefix EXIT

wine_quiet() { "$WINE_RUN" "$@" 2>/dev/null | tr -d '\r'; }
# STATE and EXIT: what `sc query` says; "none" when there is no such service.
query() {
  local out; out=$(wine_quiet sc query trvlicman)
  STATE=$(sed -nE 's/.*STATE +: [0-9]+ +([A-Z_]+).*/\1/p' <<<"$out"); STATE=${STATE:-none}
  EXIT=$(sed -nE 's/.*WIN32_EXIT_CODE +: ([0-9]+).*/\1/p' <<<"$out")/$(sed -nE 's/.*SERVICE_EXIT_CODE +: ([0-9]+).*/\1/p' <<<"$out")
}
wait_state() {  # wait_state STATE SECONDS
  local deadline=$((SECONDS + $2))
  query
  while [ "$STATE" != "$1" ] && [ $SECONDS -lt $deadline ]; do sleep 0.5; query; done
}
# EVENTS: the events since the last look, one line each: "type id|insert|insert...".
TRACE=$WORK/trace.log
SEEN_EVENTS=0
look_at_events() {
  local all; all=$(python3 "$here/event_trace.py" "$TRACE")
  local lines=0; [ -n "$all" ] && lines=$(wc -l <<<"$all")
  EVENTS=$(tail -n +$((SEEN_EVENTS + 1)) <<<"$all")
  SEEN_EVENTS=$lines
}
wait_event() {  # wait_event TEXT SECONDS [COUNT]: until the trace holds COUNT (1) event lines with TEXT
  local deadline=$((SECONDS + $2))
  until [ "$(python3 "$here/event_trace.py" "$TRACE" | grep -cF -- "$1")" -ge "${3:-1}" ]; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.5
  done
}
port_users() { ss -tuanpH 'sport = :55555' | grep -v TIME-WAIT; }
wait_port_free() {
  local deadline=$((SECONDS + 15))
  while [ -n "$(port_users)" ] && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
}

# Set up, ended, and up again for good (the order Wine needs), all in this
# namespace. The holder keeps Wine's system processes up, services.exe among
# them: its standard error, with the event trace, goes to the trace file.
mkdir -p "$WINEPREFIX"
"$WINE_RUN" wineboot.exe -i >"$WORK/wineboot.log" 2>&1
"$(wine_server)" -w
boot_prefix() {
  "$(wine_server)" -p </dev/null >/dev/null 2>&1
  WINEDEBUG=+eventlog "$WINE_RUN" "$DRIVER" hold </dev/null >/dev/null 2>>"$TRACE" &
  HOLDER_PID=$!
  WINEDEBUG=+eventlog "$WINE_RUN" wineboot.exe >/dev/null 2>>"$TRACE"
}
boot_prefix
INSTDIR=$WINEPREFIX/drive_c/Program\ Files/Torvane\ License\ Manager
mkdir -p "$INSTDIR"
cp "$SERVICE" "$INSTDIR/trvlicman-service.exe"
cp "$(dirname "$SERVICE")"/*.dll "$INSTDIR/"  # the DLLs beside it, as the installers ship them
EXE='C:\Program Files\Torvane License Manager\trvlicman-service.exe'
DATA=$WINEPREFIX/drive_c/ProgramData/Torvane\ License\ Manager

echo "== options"
# arguments | exit code | text on standard output or error
option_cases=(
  "--version|0|trvlicman-service "
  "--help|0|--foreground"
  "--daemon|2|Usage: trvlicman-service"
  "--status --help|2|Usage: trvlicman-service"
  "|1|--foreground"
  "--status|3|No server is running"
  "--uninstall|1|is not installed"
)
for c in "${option_cases[@]}"; do
  IFS='|' read -r args code text <<<"$c"
  # shellcheck disable=SC2086
  run_exe $args
  check "'$args': exit code" "$code" "$STATUS"
  check_has "'$args': says" "$text" "$OUT"
done

echo "== install"
run_exe --install
check "--install: exit code" 0 "$STATUS"
# Wine does not know these levels: the settings are warnings, not errors.
check_has "--install: an unknown setting is a warning" "Warning: not set on this system" "$OUT"
key='HKLM\System\CurrentControlSet\Services\trvlicman'
reg=$(wine_quiet reg query "$key")
for value in "Start    REG_DWORD    0x2" "ObjectName    REG_SZ    NT SERVICE\\trvlicman" \
             "DisplayName    REG_SZ    Torvane License Manager" \
             "Description    REG_SZ    Serves the workstations of the local network on UDP and TCP port 55555." \
             "ImagePath    REG_SZ    \"$EXE\""; do
  check_has "service key" "$value" "$reg"
done
source_key='HKLM\System\CurrentControlSet\Services\EventLog\Application\Torvane License Manager'
reg=$(wine_quiet reg query "$source_key")
check_has "event source: message file" "EventMessageFile    REG_EXPAND_SZ    $EXE" "$reg"
check_has "event source: types" "TypesSupported    REG_DWORD    0x7" "$reg"
run_exe --install
check "--install twice: fails" 1 "$STATUS"
check_has "--install twice: says why" "exists already" "$OUT"

echo "== boot: the automatic service starts with nobody logged on"
# Two seats: the second workstation below takes the last one.
mkdir -p "$DATA"
printf 'seats = 2\r\n' >"$DATA/trvlicman.conf"
kill "$HOLDER_PID" 2>/dev/null; wait "$HOLDER_PID" 2>/dev/null; HOLDER_PID=
"$(wine_server)" -k; "$(wine_server)" -w
boot_prefix
wait_state RUNNING 60
check "after the boot" RUNNING "$STATE"
wait_event "40000001|$(project_version)" 30
look_at_events
check "start event, then the page's" \
  "$(printf '4 40000001|%s\n4 40000012|Status page on http://127.0.0.1:55580/ http://[::1]:55580/' "$(project_version)")" "$EVENTS"

echo "== a workstation on host B"
discovered=$(ip netns exec "$TRV_NETNS_B" "$WORKSTATION" discover 2>&1)
check_has "discovery from host B" "10.77.0.1" "$discovered"
start_on_b "$WORK/join.log" timeout -s INT 60 "$WORKSTATION" join "Büro 3"
wait_event "40000005|" 30
sleep 1  # the status file follows within its interval
status_out=$(wine_quiet "$EXE" --status)
check "--status while joined" "$(printf 'Connected Systems:\n\nBüro 3  (10.77.0.2)\n\nConnected workstations: 1')" "$status_out"

echo "== the status page on loopback, while joined"
page() { curl -s -g -o "$WORK/page.out" -w '%{http_code}' --max-time 10 "$@"; }
check "page: GET /" 200 "$(page http://127.0.0.1:55580/)"
check_has "page: the workstation's row" "Büro 3" "$(cat "$WORK/page.out")"
check "page: GET / over IPv6 loopback" 200 "$(page 'http://[::1]:55580/')"
check "page: POST" 405 "$(page -X POST -d x http://127.0.0.1:55580/api/v1/status)"
check "page: workstations JSON" 200 "$(page http://127.0.0.1:55580/api/v1/workstations)"
check "page: the JSON's row" "Büro 3|10.77.0.2" "$(python3 -c 'import json, sys
rows = json.load(open(sys.argv[1], encoding="utf-8"))["workstations"]
print("\n".join(r["name"] + "|" + r["address"] for r in rows))' "$WORK/page.out" 2>&1)"
check "page: status JSON" 200 "$(page http://127.0.0.1:55580/api/v1/status)"
check "page: the status JSON's counts" "serving 1 1" "$(python3 -c 'import json, sys
s = json.load(open(sys.argv[1], encoding="utf-8"))
print(s["state"], s["connected"], s["joins"])' "$WORK/page.out" 2>&1)"
check "page: /metrics" 200 "$(page http://127.0.0.1:55580/metrics)"
check "page: promtool check metrics" "" "$(promtool check metrics <"$WORK/page.out" 2>&1)"
check_has "page: the connected gauge" "trvlicman_connected_workstations 1" "$(cat "$WORK/page.out")"
# Büro 5 joins beside Büro 3 and stays joined until the service stops.
ip netns exec "$TRV_NETNS_B" timeout -s INT 90 "$WORKSTATION" join "Büro 5" >"$WORK/join5.log" 2>&1 &
STAYS_PID=$!
wait_event "40000005|Büro 5|" 30
# The history keeps seconds, and a second's joins and leaves count together:
# Büro 3 leaves in a later second than Büro 5 joined, so that both were
# connected at once in the report too.
sleep 1.2
kill -INT "$B_PID" 2>/dev/null; wait "$B_PID" 2>/dev/null; B_PID=
wait_event "40000006|" 30
wait_event "40000016|" 10
look_at_events
check "join and leave events, the seats taken and one free again" \
  "$(printf '4 40000005|Büro 3|10.77.0.2|0|1\n4 40000005|Büro 5|10.77.0.2|1|2\n2 80000015|2|2\n4 40000006|Büro 3|10.77.0.2|0|exit message|1\n4 40000016|2|1')" "$EVENTS"

echo "== sc stop, with Büro 5 still joined"
sleep 2  # the stop's time stands apart from Büro 3's leave
stop_from=$(date +%s)
wine_quiet sc stop trvlicman >/dev/null
wait_state STOPPED 30
stop_to=$(date +%s)
check "sc stop: state" STOPPED "$STATE"
check "sc stop: exit codes" "0/0" "$EXIT"
look_at_events
# The stop ends the open session without an event of its own: the history closes it.
check "stop event" "4 40000002|stop request" "$EVENTS"
check "status file removed" "no" "$([ -e "$DATA/status" ] && echo yes || echo no)"
run_exe --status
check "--status when stopped" 3 "$STATUS"
kill "$STAYS_PID" 2>/dev/null; wait "$STAYS_PID" 2>/dev/null; STAYS_PID=

echo "== --report after the stop"
# A session left open would be read as running until now: now is later than the stop.
sleep 2
today=$(date +%F)
# report ARGUMENTS...: OUT (the CSV alone: Wine may write to standard error) and STATUS.
report() {
  "$WINE_RUN" "$EXE" --report "$@" >"$WORK/report.csv" 2>"$WORK/report.err"
  STATUS=$?
  OUT=$(tr -d '\r' <"$WORK/report.csv")
}
report --workstations --from "$today" --to "$today"
check "--report --workstations: exit code" 0 "$STATUS"
# name|address|sessions for each row, then each one's first_seen and last_seen in seconds
rows=$(awk -F, 'NR > 1 { print $1 "|" $2 "|" $3 }' <<<"$OUT")
check "--report --workstations: the rows" "$(printf 'Büro 3|10.77.0.2|1\nBüro 5|10.77.0.2|1')" "$rows"
epoch() { [ -n "$1" ] && date -d "$1" +%s 2>/dev/null; }
seen() { epoch "$(awk -F, -v n="$1" -v f="$2" '$1 == n { print $f }' <<<"$OUT")"; }
b3_last=$(seen "Büro 3" 6) b5_first=$(seen "Büro 5" 5) b5_last=$(seen "Büro 5" 6)
if [ -n "$b5_last" ] && [ "$b5_last" -ge "$stop_from" ] && [ "$b5_last" -le "$stop_to" ]; then
  echo "PASS: Büro 5's session closed at the stop"
else
  echo "FAIL: Büro 5's session closed at the stop ($stop_from to $stop_to): last_seen $b5_last, Büro 3 left at $b3_last"
  echo "$OUT"; tr -d '\r' <"$DATA/history/$(date -u +%F).log"
  FAILURES=$((FAILURES + 1))
fi
report --from "$today" --to "$today"
check "--report by day: exit code" 0 "$STATUS"
# peak_connected, joins, workstations, refused_joins; the peak came with Büro 5's join
check "--report by day: 2 at once, 2 joins, 2 workstations, no refusal" "2 2 2 0" \
  "$(awk -F, 'NR == 2 { print $2, $4, $5, $6 }' <<<"$OUT")"
check "--report by day: the peak at Büro 5's join" "$b5_first" \
  "$(epoch "$(awk -F, 'NR == 2 { print $3 }' <<<"$OUT")")"

echo "== port 55555 taken"
wait_port_free
python3 -c 'import socket,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("0.0.0.0", 55555)); s.listen(); time.sleep(120)' &
PORT_PID=$!
# Held before the start, however long Python takes to start on a busy machine.
deadline=$((SECONDS + 15))
until [ -n "$(port_users)" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
wine_quiet sc start trvlicman >/dev/null
sleep 1
wait_state STOPPED 60
check "port taken: state" STOPPED "$STATE"
check "port taken: ERROR_SERVICE_SPECIFIC_ERROR and its own code" "1066/1" "$EXIT"
look_at_events
check_has "port taken: error event" "1 c0000009|Server" "$EVENTS"
kill "$PORT_PID"; wait "$PORT_PID" 2>/dev/null; PORT_PID=

echo "== another server on host B: the service stands by"
wait_port_free
start_on_b "$WORK/b-server.log" "$NATIVE_SERVER"
wait_for_text "$WORK/b-server.log" "started" 30 >/dev/null
standby_event="2 80000003|10.77.0.2"
wine_quiet sc start trvlicman >/dev/null
wait_event "${standby_event#* }" 60
query
check "standing by: state" RUNNING "$STATE"
look_at_events
check "standing by: the standby event (after the page's)" \
  "$(printf '4 40000012|Status page on http://127.0.0.1:55580/ http://[::1]:55580/\n%s' "$standby_event")" "$EVENTS"
check "standing by: the page says so" "standing-by 10.77.0.2" "$(curl -s -g --max-time 10 http://127.0.0.1:55580/api/v1/status |
  python3 -c 'import json, sys; s = json.load(sys.stdin); print(s["state"], s["standingByFor"])' 2>&1)"
check "standing by: nothing on port 55555" "" "$(port_users)"
sleep 1  # the status file follows within its interval
check "standing by: --status" "Standing by: the server at 10.77.0.2 serves the network" "$(wine_quiet "$EXE" --status)"
wine_quiet sc stop trvlicman >/dev/null
wait_state STOPPED 30
check "sc stop while standing by: state" STOPPED "$STATE"
check "sc stop while standing by: exit codes" "0/0" "$EXIT"
look_at_events
check "sc stop while standing by: stop event" "4 40000002|stop request" "$EVENTS"

echo "== the other server goes: the service takes over (it probes every 30 s)"
wine_quiet sc start trvlicman >/dev/null
wait_event "${standby_event#* }" 60 2
look_at_events
check "standing by again" \
  "$(printf '4 40000012|Status page on http://127.0.0.1:55580/ http://[::1]:55580/\n%s' "$standby_event")" "$EVENTS"
stop_b
# The next probe comes within 25 to 35 s (a random spread), then 2 s of probing.
deadline=$((SECONDS + 40))
discovered=
until [[ $discovered == *10.77.0.1* ]] || [ $SECONDS -ge $deadline ]; do
  discovered=$(ip netns exec "$TRV_NETNS_B" "$WORKSTATION" discover 2>&1)
done
check_has "took over: discovery from host B within 40 s" "10.77.0.1" "$discovered"
start_on_b "$WORK/join2.log" timeout -s INT 60 "$WORKSTATION" join "Büro 4"
wait_event "40000005|Büro 4|" 30
kill -INT "$B_PID" 2>/dev/null; wait "$B_PID" 2>/dev/null; B_PID=
wait_event "40000006|Büro 4|" 30
look_at_events
check "took over: its events" "$(printf '4 40000004|10.77.0.2\n4 40000001|%s\n4 40000005|Büro 4|10.77.0.2|0|1\n4 40000006|Büro 4|10.77.0.2|0|exit message|0' \
  "$(project_version)")" "$EVENTS"
wine_quiet sc stop trvlicman >/dev/null
wait_state STOPPED 30
check "sc stop after the take-over: exit codes" "0/0" "$EXIT"

echo "== --foreground"
wait_port_free
"$WINE_RUN" "$EXE" --foreground >"$WORK/foreground.log" 2>&1 &
fg_pid=$!
wait_for_text "$WORK/foreground.log" "started: listening" 30 >/dev/null
check_has "--foreground: a line per event" "trvlicman-service $(project_version) started: listening on UDP and TCP port 55555" \
  "$(tr -d '\r' <"$WORK/foreground.log")"
# Wine gives Ctrl-C to no handler of a program without a console: ended here.
kill "$fg_pid" 2>/dev/null; wait "$fg_pid" 2>/dev/null

echo "== --web-settings, as the installers run it"
# netsh's stand-in keeps the rules in a file; Wine's own netsh is a stub.
cp "$NETSH_RECORDER" "$WINEPREFIX/drive_c/windows/system32/netsh.exe"
export WINEDLLOVERRIDES="mscoree,mshtml=;netsh.exe=n" TRV_NETSH_FAIL=
export TRV_NETSH_LOG='C:\netsh.log' TRV_NETSH_RULES='C:\rules'
: >"$WINEPREFIX/drive_c/rules"
TOKEN_FILE='C:\token.txt'
printf '0123456789abcdef0123\r\n' >"$WINEPREFIX/drive_c/token.txt"
printf '# mine\r\nhistory-days = 30\r\n' >"$DATA/trvlicman.conf"
page_rule() { tr -d '\r' <"$WINEPREFIX/drive_c/rules" | grep -F 'status page' | grep -oE 'localport=[0-9,]+'; }
conf() { tr -d '\r' <"$DATA/trvlicman.conf" | grep -v '^#' | paste -sd ';'; }
# listen | token file | exit code | the file's keys after | the page rule's ports after
web_cases=(
  "10.77.0.1:55580|$TOKEN_FILE|0|history-days = 30;web-listen = 10.77.0.1:55580;web-token-file = $TOKEN_FILE|localport=55580"
  "||0|history-days = 30;web-listen = 10.77.0.1:55580;web-token-file = $TOKEN_FILE|localport=55580"
  "127.0.0.1:55580 10.77.0.1:8080||0|history-days = 30;web-listen = 127.0.0.1:55580 10.77.0.1:8080;web-token-file = $TOKEN_FILE|localport=8080"
  "127.0.0.1:55581||0|history-days = 30;web-listen = 127.0.0.1:55581;web-token-file = $TOKEN_FILE|"
  "10.77.0.1:99999||2|history-days = 30;web-listen = 127.0.0.1:55581;web-token-file = $TOKEN_FILE|"
  "10.77.0.1:55580\"||2|history-days = 30;web-listen = 127.0.0.1:55581;web-token-file = $TOKEN_FILE|"
  "|C:\\missing.txt|2|history-days = 30;web-listen = 127.0.0.1:55581;web-token-file = $TOKEN_FILE|"
  "|relative.txt|2|history-days = 30;web-listen = 127.0.0.1:55581;web-token-file = $TOKEN_FILE|"
  "|\\\\127.0.0.1\\c\$\\token.txt|2|history-days = 30;web-listen = 127.0.0.1:55581;web-token-file = $TOKEN_FILE|"
  "|\\token.txt|2|history-days = 30;web-listen = 127.0.0.1:55581;web-token-file = $TOKEN_FILE|"
  "off||0|history-days = 30;web-listen = off;web-token-file = $TOKEN_FILE|"
)
for c in "${web_cases[@]}"; do
  IFS='|' read -r listen token code keys ports <<<"$c"
  run_exe --web-settings "$listen" "$token"
  check "--web-settings '$listen' '$token': exit code" "$code" "$STATUS"
  check "--web-settings '$listen' '$token': the file" "$keys" "$(conf)"
  check "--web-settings '$listen' '$token': the page's rule" "$ports" "$(page_rule)"
done
# seats (the fourth value, after the Public choice; "" keeps it) | exit code | the seats line after
seats_cases=("50|0|seats = 50" "|0|seats = 50" "0|2|seats = 50" "lots|2|seats = 50" "1000000|0|seats = 1000000")
for c in "${seats_cases[@]}"; do
  IFS='|' read -r seats code line <<<"$c"
  run_exe --web-settings "" "" "" "$seats"
  check "--web-settings '' '' '' '$seats': exit code" "$code" "$STATUS"
  check "--web-settings '' '' '' '$seats': the file" "$line" "$(conf | tr ';' '\n' | grep '^seats')"
done
# Beyond loopback without any token file: refused, nothing changed.
printf 'web-listen = off\r\n' >"$DATA/trvlicman.conf"
run_exe --web-settings 10.77.0.1:55580 ""
check "--web-settings beyond loopback without a token: exit code" 2 "$STATUS"
check_has "--web-settings beyond loopback without a token: says why" "needs web-token-file" "$OUT"
check "--web-settings beyond loopback without a token: the file" "web-listen = off" "$(conf)"
run_exe --web-settings 10.77.0.1:55580 "$TOKEN_FILE"
check "the service recorded a usage history" yes "$([ -d "$DATA/history" ] && echo yes || echo no)"
run_exe --remove-data
check "--remove-data: exit code" 0 "$STATUS"
check "--remove-data: no usage history" no "$([ -e "$DATA/history" ] && echo yes || echo no)"
check "--remove-data: no settings file" no "$([ -e "$DATA/trvlicman.conf" ] && echo yes || echo no)"
check "--remove-data: no page rule" "" "$(page_rule)"
check "--remove-data: the token file stays" yes "$([ -e "$WINEPREFIX/drive_c/token.txt" ] && echo yes || echo no)"
# The page's rule goes by its name, whatever became of the settings file;
# a day file held open without delete sharing is named, not passed over.
run_exe --web-settings 10.77.0.1:55580 "$TOKEN_FILE"
check "a page beyond loopback has its rule" localport=55580 "$(page_rule)"
rm -f "$DATA/trvlicman.conf"
mkdir -p "$DATA/history"
printf 'x\n' >"$DATA/history/2026-01-01"
"$WINE_RUN" "$FILE_HOLDER" 'C:\ProgramData\Torvane License Manager\history\2026-01-01' 60 >"$WORK/holder.out" 2>&1 &
HOLDER_PID=$!
wait_for_text "$WORK/holder.out" holding 30 >/dev/null
run_exe --remove-data
check "--remove-data with a held day file: exit code" 6 "$STATUS"
check_has "--remove-data with a held day file: names it" '2026-01-01' "$OUT"
check "--remove-data without a settings file: no page rule" "" "$(page_rule)"
kill "$HOLDER_PID" 2>/dev/null; wait "$HOLDER_PID" 2>/dev/null; HOLDER_PID=
run_exe --remove-data
check "--remove-data once it is let go: exit code" 0 "$STATUS"

echo "== uninstall"
wait_port_free
# While it still starts (its probe takes 2 s) it takes no stop control yet:
# --uninstall must wait for it, not leave it running.
wine_quiet sc start trvlicman >/dev/null
query
check "--uninstall: the service is still starting" START_PENDING "$STATE"
run_exe --uninstall
check "--uninstall: exit code" 0 "$STATUS"
query
check "--uninstall: no service" none "$STATE"
"$WINE_RUN" reg query "$source_key" >/dev/null 2>&1
check "--uninstall: no event source key" 1 "$?"
check "--uninstall: no status file" "no" "$(ls "$DATA" 2>/dev/null | grep -qE '^(status|running)' && echo yes || echo no)"
check "--uninstall: the port is free" "" "$(sleep 2; port_users)"
# The usage history stays for an upgrade; the last uninstall removes it.
run_exe --remove-data
check "--remove-data after --uninstall: no status folder" "no" "$([ -e "$DATA" ] && echo yes || echo no)"

echo "$FAILURES failure(s)"
[ "$FAILURES" = 0 ]
