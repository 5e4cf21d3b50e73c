#!/bin/bash
# The headless server as a daemon: command line, one log line per event
# (timestamped, or with syslog priorities into the journal), names in UTF-8
# with controls escaped, the table on demand (--status), readiness
# notification, exit codes, and SIGTERM.
# Usage: server_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$@"
RAW="python3 $(dirname "$0")/raw_session.py"
export LC_ALL=C.UTF-8
STAMP='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'

# expect_line NAME FILE EXTENDED_REGEX: the file has a whole line matching it.
expect_line() {
  if grep -qE -- "^$3\$" "$2"; then echo "ok   $1"; else
    echo "FAIL $1: no line matches ^$3\$ in:"; cat "$2"; FAILURES=$((FAILURES + 1)); fi
}
# wait_for_status TEXT: --status shows TEXT within a few seconds.
wait_for_status() {
  for _ in $(seq 1 50); do "$SERVER" --status 2>/dev/null | grep -qF -- "$1" && return 0; sleep 0.1; done
  return 1
}

#        name                 exit must contain                           must not contain  command
run_case help                 0 "Usage: trvlicman-headless|--status"       ""                "$SERVER" --help
run_case version              0 "trvlicman-headless 2.0.1"                  ""                "$SERVER" --version
run_case status_without_server 3 "No server is running|$XDG_RUNTIME_DIR/trvlicman" "Connected" "$SERVER" --status
run_case unknown_option       2 "Usage: trvlicman-headless"                 ""                "$SERVER" --daemon
unknown_stdout=$("$SERVER" --daemon 2>/dev/null)
[ -z "$unknown_stdout" ] && echo "ok   usage_on_stderr" || { echo "FAIL usage_on_stderr: $unknown_stdout"; FAILURES=$((FAILURES + 1)); }

# Readiness: one datagram on the socket that NOTIFY_SOCKET names, after the probe.
$RAW notify "$WORK/notify.sock" "$WORK/notify.out" &
notify_pid=$!
for _ in $(seq 1 50); do [ -S "$WORK/notify.sock" ] && break; sleep 0.1; done
NOTIFY_SOCKET=$WORK/notify.sock start_server
started_at=$SECONDS
for _ in $(seq 1 60); do grep -qx "READY=1" "$WORK/notify.out" 2>/dev/null && break; sleep 0.1; done
grep -qx "READY=1" "$WORK/notify.out" && echo "ok   ready_notified" || { echo "FAIL ready_notified"; FAILURES=$((FAILURES + 1)); }
expect_line start_line "$WORK/server.log" "$STAMP trvlicman-headless 2\.0\.1 started: listening on UDP and TCP port 55555"

# A UTF-8 name goes out in Windows-1252 and comes back as UTF-8; controls stay escaped.
client=127.0.0.1 client_address=127.0.0.1 on_client=()
if have_host_b; then client=$HOST_A client_address=$HOST_B on_client=(ip netns exec "$TRV_NETNS_B"); fi
"${on_client[@]}" "$WORKSTATION" join "Büro €" "$client" > "$WORK/buero.out" 2>&1 &
buero=$!
"${on_client[@]}" "$WORKSTATION" join $'Evil\n2026-01-01 00:00:00 Forged\e[2J' "$client" > "$WORK/evil.out" 2>&1 &
evil=$!
wait_for_text "$WORK/buero.out" "Joined the license server" && wait_for_text "$WORK/evil.out" "Joined the license server" \
  || { echo "FAIL: the workstations did not join"; cat "$WORK/buero.out" "$WORK/evil.out"; exit 1; }
expect_line joined_utf8 "$WORK/server.log" "$STAMP Joined: \"Büro €\" from $client_address, session [0-9]+; [12] connected"
expect_line joined_escaped "$WORK/server.log" \
  "$STAMP Joined: \"Evil\\\\x0A2026-01-01 00:00:00 Forged\\\\x1B\[2J\" from $client_address, session [0-9]+; [12] connected"
grep -q "^2026-01-01 00:00:00 Forged" "$WORK/server.log" && { echo "FAIL: a name forged a log line"; FAILURES=$((FAILURES + 1)); }
wait_for_status "Connected workstations: 2" && echo "ok   status_counts" || { echo "FAIL status_counts"; "$SERVER" --status; FAILURES=$((FAILURES + 1)); }
"$SERVER" --status > "$WORK/status.out"
expect_line status_heading "$WORK/status.out" "Connected Systems:"
expect_line status_entry "$WORK/status.out" "Büro €  \($client_address\)"
expect_line status_escaped "$WORK/status.out" "Evil\\\\x0A2026-01-01 00:00:00 Forged\\\\x1B\[2J  \($client_address\)"

# Each way a session ends, and a refused join.
kill -TERM $buero; wait $buero
expect_line left_exit "$WORK/server.log" "$STAMP Left: \"Büro €\" from $client_address, session [0-9]+ \(exit message\); 1 connected"
$RAW 127.0.0.1 wrong-version > "$WORK/wrong.out"
grep -qx "WrongVersion~" "$WORK/wrong.out" || { echo "FAIL: no WrongVersion answer"; FAILURES=$((FAILURES + 1)); }
wait_for_text "$WORK/server.log" "Refused"
expect_line refused "$WORK/server.log" "$STAMP Refused a join of another protocol version from 127\.0\.0\.1"
$RAW 127.0.0.1 join-and-close > /dev/null
wait_for_text "$WORK/server.log" '"RAW" from 127.0.0.1, session'
sleep 0.2
expect_line left_closed "$WORK/server.log" "$STAMP Left: \"RAW\" from 127\.0\.0\.1, session [0-9]+ \(connection closed\); 1 connected"
wait_for_status "Connected workstations: 1" && ! "$SERVER" --status | grep -q "Büro" \
  && echo "ok   status_follows" || { echo "FAIL status_follows"; "$SERVER" --status; FAILURES=$((FAILURES + 1)); }

# A second server on this host finds the ports taken: non-zero, so that a
# service manager retries. The running one is untouched.
run_case port_taken 1 "Network start failed: Broadcast server starting failed. Error! Address already in use" \
  "started" env XDG_RUNTIME_DIR="$WORK/other" timeout 20 "$SERVER"

# SIGTERM: exit 0, a last line, no status file left.
kill $evil; wait $evil
kill -TERM "$SERVER_PID"; wait "$SERVER_PID"; rc=$?; SERVER_PID=
[ $rc = 0 ] && echo "ok   sigterm_exit_0" || { echo "FAIL sigterm_exit_0: exit $rc"; FAILURES=$((FAILURES + 1)); }
expect_line stopping "$WORK/server.log" "$STAMP Stopping on SIGTERM"
grep -qx "STOPPING=1" "$WORK/notify.out" && echo "ok   stopping_notified" || { echo "FAIL stopping_notified"; FAILURES=$((FAILURES + 1)); }
run_case status_after_stop 3 "No server is running" "" "$SERVER" --status
[ -e "$XDG_RUNTIME_DIR/trvlicman/status" ] && { echo "FAIL: the status file was left behind"; FAILURES=$((FAILURES + 1)); }
kill $notify_pid 2>/dev/null

# Into the journal: priorities instead of timestamps, only for the stream JOURNAL_STREAM names.
: > "$WORK/journal.log"
JOURNAL_STREAM=$(stat -c '%d:%i' "$WORK/journal.log") "$SERVER" >> "$WORK/journal.log" 2>&1 &
SERVER_PID=$!
wait_for_text "$WORK/journal.log" "started"
expect_line journal_start "$WORK/journal.log" "<6>trvlicman-headless 2\.0\.1 started: listening on UDP and TCP port 55555"
"$WORKSTATION" check 127.0.0.1 > /dev/null
expect_line journal_joined "$WORK/journal.log" "<6>Joined: \"CHECK-[^\"]*\" from 127\.0\.0\.1, session 0; 1 connected"
stop_server

# The TCP port alone taken: the probe still runs, then the start fails.
python3 -c 'import socket,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("0.0.0.0", 55555)); s.listen(); print("listening", flush=True); time.sleep(30)' > "$WORK/holder.out" 2>&1 &
holder=$!
if wait_for_text "$WORK/holder.out" listening; then
  run_case listener_taken 1 "Network start failed: Server starting failed. Address already in use" "started" timeout 20 "$SERVER"
else
  echo "FAIL: could not hold TCP port 55555:"; cat "$WORK/holder.out"; ss -tanp | grep 55555; FAILURES=$((FAILURES + 1))
fi
kill $holder; wait $holder 2>/dev/null

# Another server on the network: exit 0 with the program's own message, so
# that a service manager does not restart it against the other.
if have_host_b; then
  mkdir -m 700 "$WORK/b"
  ip netns exec "$TRV_NETNS_B" env XDG_RUNTIME_DIR="$WORK/b" "$SERVER" > "$WORK/b.log" 2>&1 &
  b_pid=$!
  wait_for_text "$WORK/b.log" "started: listening" || { echo "FAIL: the server on B did not start"; cat "$WORK/b.log"; }
  $RAW notify "$WORK/notify2.sock" "$WORK/notify2.out" &
  notify_pid=$!
  for _ in $(seq 1 50); do [ -S "$WORK/notify2.sock" ] && break; sleep 0.1; done
  run_case already_running 0 "Error! This Version of the Server is already running" "" \
    env NOTIFY_SOCKET="$WORK/notify2.sock" timeout 20 "$SERVER"
  # Ready before its end, or systemd would take the end for a failure and restart it.
  sleep 0.2
  grep -qx "READY=1" "$WORK/notify2.out" && echo "ok   already_running_ready" || { echo "FAIL already_running_ready"; FAILURES=$((FAILURES + 1)); }
  kill $notify_pid
  kill -TERM $b_pid; wait $b_pid
fi
finish
