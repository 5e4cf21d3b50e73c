#!/bin/bash
# The headless server against what could stall or fool it: an output that
# nobody reads, a listener that fails, a flood of refused joins, the stop
# signals, a JOURNAL_STREAM meant for another stream, and readiness only
# after the start-up probe.
# Usage: robustness_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$@"
# The interpreter itself, not a wrapper script: $! of a background run must
# be the process that kill is to end.
RAW="$(python3 -c 'import sys; print(sys.executable)') $(dirname "$0")/raw_session.py"
export LC_ALL=C.UTF-8
STAMP='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'
fail() { echo "FAIL $1"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok   $1"; }

# wait_gone PID SECONDS: the process ends within SECONDS (else it is killed);
# its exit code in $GONE_RC.
wait_gone() {
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    [ $SECONDS -ge "$deadline" ] && { GONE_RC=timeout; kill -9 "$1"; wait "$1" 2>/dev/null; return 1; }
    sleep 0.1
  done
  wait "$1"; GONE_RC=$?
}

# Standard output into a pipe that nobody reads: 20 joins with long names
# fill it, and still a kept workstation is answered and SIGTERM ends it.
mkfifo "$WORK/stalled"
exec 3<>"$WORK/stalled"  # holds the pipe open, never reads it
"$SERVER" > "$WORK/stalled" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 60); do ss -tln | grep -q ':55555 ' && break; sleep 0.1; done
sleep 2.5  # the start-up probe
$RAW 127.0.0.1 keep 6 > "$WORK/kept.out" 2>&1 &
kept=$!
sleep 0.5
long_name=$(printf '\\001%.0s' $(seq 1 950))  # each byte shows as \x01 in the log: nearly 4 KB a line
joiners=()
for i in $(seq 1 20); do
  "$WORKSTATION" join "$(printf "$long_name")$i" 127.0.0.1 > "$WORK/long$i.out" 2>&1 &
  joiners+=($!)
done
wait $kept; kept_rc=$?
slowest=$(sed -nE 's/^slowest ([0-9]+) ms$/\1/p' "$WORK/kept.out")
if [ $kept_rc = 0 ] && [ -n "$slowest" ] && [ "$slowest" -lt 1000 ]; then pass "stalled_log_keeps_sessions ($slowest ms)"; else
  fail "stalled_log_keeps_sessions: $(cat "$WORK/kept.out")"; fi
admitted=$(grep -l "Joined the license server" "$WORK"/long*.out 2>/dev/null | wc -l)
[ "$admitted" = 20 ] && pass stalled_log_admits_all || fail "stalled_log_admits_all: $admitted of 20"
kill "${joiners[@]}" 2>/dev/null; wait "${joiners[@]}" 2>/dev/null
kill -TERM "$SERVER_PID"
wait_gone "$SERVER_PID" 5 && [ "$GONE_RC" = 0 ] && pass stalled_log_sigterm || fail "stalled_log_sigterm: $GONE_RC"
SERVER_PID=
exec 3<&-

# The other stop signals: a clean end with a stop line each.
for signal in HUP INT; do
  start_server
  kill -"$signal" "$SERVER_PID"
  wait_gone "$SERVER_PID" 5; SERVER_PID=
  [ "$GONE_RC" = 0 ] && grep -qE "^$STAMP Stopping on SIG$signal\$" "$WORK/server.log" \
    && pass "stop_on_sig$signal" || { fail "stop_on_sig$signal: exit $GONE_RC"; cat "$WORK/server.log"; }
done

# The listening socket fails (destroyed from outside): a line and a
# non-zero end, so that a service manager restarts it.
start_server
ss -K -t state listening sport = :55555 > "$WORK/ss.out" 2>&1
wait_gone "$SERVER_PID" 5; SERVER_PID=
if [ "$GONE_RC" = timeout ] && ! grep -q 55555 "$WORK/ss.out"; then
  echo "skip listener_failure_ends: this kernel cannot destroy sockets (ss -K)"
elif [ "$GONE_RC" = 1 ] && grep -qE "^$STAMP The session listener failed \(.*\): no workstation can join any more; ending\$" \
    "$WORK/server.log"; then pass listener_failure_ends; else fail "listener_failure_ends: exit $GONE_RC"; cat "$WORK/server.log"; fi

# Refused joins: one line per address and minute, whatever the flood; the
# count held back comes out at the stop.
start_server
for _ in $(seq 1 50); do $RAW 127.0.0.1 wrong-version > /dev/null; done
"$WORKSTATION" check 127.0.0.1 > /dev/null  # a later line: the refusals' lines are out by then
wait_for_text "$WORK/server.log" "Joined: \"CHECK-"
refused=$(grep -c "Refused" "$WORK/server.log")
[ "$refused" = 1 ] && pass refused_once_a_minute || { fail "refused_once_a_minute: $refused lines"; cat "$WORK/server.log"; }
stop_server
grep -qE "^$STAMP Refused 49 joins of another protocol version from 127\.0\.0\.1 since the last line for it\$" "$WORK/server.log" \
  && pass refused_count_at_the_stop || { fail refused_count_at_the_stop; cat "$WORK/server.log"; }

# JOURNAL_STREAM names another stream (a service's child, output redirected
# into a file): the file gets timestamps, not journal priorities.
: > "$WORK/other_stream"
JOURNAL_STREAM=$(stat -c '%d:%i' "$WORK/other_stream") "$SERVER" > "$WORK/file.log" 2>&1 &
SERVER_PID=$!
wait_for_text "$WORK/file.log" "started: listening"
stop_server
if grep -qE "^$STAMP trvlicman-headless .* started: listening" "$WORK/file.log" && ! grep -q '^<[0-9]>' "$WORK/file.log"; then
  pass journal_stream_of_another; else fail journal_stream_of_another; cat "$WORK/file.log"; fi

# READY=1 only after the start-up probe: a stand-in on host B records the
# probe's arrival and the notification in one sequence, silent (the server
# serves) or answering and admitting on TCP port 55555 (the server ends for
# it, ready first).
if have_host_b; then
  for mode in silent answer; do
    rm -f "$WORK/notify.sock"; : > "$WORK/sequence"
    # Not through a shell function: $! must be the stand-in itself.
    ip netns exec "$TRV_NETNS_B" $RAW probe-standin "$WORK/notify.sock" "$WORK/sequence" $mode admit &
    standin=$!
    wait_for_text "$WORK/sequence" listening
    NOTIFY_SOCKET=$WORK/notify.sock "$SERVER" > "$WORK/server.log" 2>&1 &
    SERVER_PID=$!
    for _ in $(seq 1 60); do grep -q "READY=1" "$WORK/sequence" && break; sleep 0.1; done
    sequence=$(grep -E "^(probe|READY=1)" "$WORK/sequence" | cut -d'=' -f1 | head -n2 | tr '\n' ' ')
    [ "$sequence" = "probe READY " ] && pass "ready_after_probe_$mode" || { fail "ready_after_probe_$mode: order $sequence"; cat "$WORK/sequence"; }
    stop_server
    kill $standin; wait $standin 2>/dev/null
  done
fi
finish
