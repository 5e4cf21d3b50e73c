#!/bin/bash
# --standby between two hosts: a server that finds another one stands by
# (nothing open on port 55555), tells its service manager and --status so,
# and takes over once the other one is gone; a forged answer puts it on
# standby only when the forger also admits on TCP port 55555. Server A runs
# in this namespace, server B in host B.
# Usage: standby_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$@"
# The interpreter itself, not a wrapper script: $! of a background run must
# be the process that kill is to end.
RAW="$(python3 -c 'import sys; print(sys.executable)') $(dirname "$0")/raw_session.py"
export LC_ALL=C.UTF-8
have_host_b || { echo "needs host B (./test provides it)"; exit 1; }
fail() { echo "FAIL $1"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok   $1"; }
B_PID=
stop_b() { [ -n "$B_PID" ] && kill -TERM "$B_PID" 2>/dev/null && wait "$B_PID" 2>/dev/null; B_PID=; }
trap 'stop_b; cleanup' EXIT

# wait_for FILE TEXT SECONDS
wait_for() {
  local deadline=$((SECONDS + $3))
  until grep -qF -- "$2" "$1" 2>/dev/null; do [ $SECONDS -ge "$deadline" ] && return 1; sleep 0.2; done
}
# start_b LOG [ENV...]: server B with --standby, its status and notify socket of its own.
start_b() {
  local log=$1; shift
  rm -rf "$WORK/b"; mkdir -m 700 "$WORK/b"
  rm -f "$WORK/b.sock"; : > "$WORK/b.notify"
  $RAW notify "$WORK/b.sock" "$WORK/b.notify" &
  NOTIFY_PID=$!
  for _ in $(seq 1 50); do [ -S "$WORK/b.sock" ] && break; sleep 0.1; done
  ip netns exec "$TRV_NETNS_B" env XDG_RUNTIME_DIR="$WORK/b" NOTIFY_SOCKET="$WORK/b.sock" "$@" "$SERVER" --standby \
    > "$log" 2>&1 &
  B_PID=$!
}
b_status() { XDG_RUNTIME_DIR="$WORK/b" "$SERVER" --status 2>&1; }
b_ports() { ip netns exec "$TRV_NETNS_B" ss -Htuln 'sport = :55555'; }  # bound or listening; not TIME-WAIT

# A serves; B stands by for it.
start_server
start_b "$WORK/b.log"
standing="Standing by: the server at $HOST_A serves the network"
if wait_for "$WORK/b.log" "$standing" 20; then pass standby_line; else fail standby_line; cat "$WORK/b.log"; fi
[ -z "$(b_ports)" ] && pass standby_opens_nothing || { fail standby_opens_nothing; b_ports; }
"$WORKSTATION" discover > "$WORK/discover.out" 2>&1
grep -q "$HOST_A" "$WORK/discover.out" && ! grep -q "$HOST_B" "$WORK/discover.out" \
  && pass standby_not_discovered || { fail standby_not_discovered; cat "$WORK/discover.out"; }
b_status | grep -qF "$standing" && pass standby_status || { fail standby_status; b_status; }
wait_for "$WORK/b.notify" "STATUS=$standing" 5 && grep -qx "READY=1" "$WORK/b.notify" \
  && pass standby_notified || { fail standby_notified; cat "$WORK/b.notify"; }
kill -0 "$B_PID" 2>/dev/null && pass standby_keeps_running || fail standby_keeps_running
# The serving server lists B by its probe, on its page and in its metrics (its page on this namespace's loopback).
page_a() { curl -s --max-time 5 "http://127.0.0.1:55580/${1:-}"; }
page_a metrics | grep -qx "trvlicman_standby_servers 1" && pass standby_counted ||
  { fail standby_counted; page_a metrics | grep standby; }
page_a | grep -qF "<span class=\"standby-server\">$HOST_B</span>" && pass standby_on_the_page || fail standby_on_the_page
page_a api/v1/status | python3 -c 'import json, sys
s = json.load(sys.stdin); print(" ".join(x["address"] for x in s["standbys"]), s["takeovers"])' |
  grep -qx "$HOST_B 0" && pass standby_in_the_status_json || { fail standby_in_the_status_json; page_a api/v1/status; }

# A stops: within 35 s (one 30 s interval and a start) B serves.
stop_server
stopped_at=$SECONDS
if wait_for "$WORK/b.log" "Taking over from $HOST_A" 35; then
  pass "takes_over ($((SECONDS - stopped_at)) s)"
  for _ in $(seq 1 50); do [ "$(grep -c "started: listening" "$WORK/b.log")" = 2 ] && break; sleep 0.1; done
  sleep 2.5  # B's start-up probe
  "$WORKSTATION" discover > "$WORK/discover.out" 2>&1
  grep -q "$HOST_B" "$WORK/discover.out" && pass taken_over_discovered || { fail taken_over_discovered; cat "$WORK/discover.out"; }
  "$WORKSTATION" check "$HOST_B" > "$WORK/check.out" 2>&1 && pass taken_over_admits || { fail taken_over_admits; cat "$WORK/check.out"; }
  # B counts the take-over and says from whom on its page (B's page on host B's loopback).
  page_b() { ip netns exec "$TRV_NETNS_B" curl -s --max-time 5 "http://127.0.0.1:55580/${1:-}"; }
  page_b metrics | grep -qx "trvlicman_takeovers_total 1" && pass takeover_counted ||
    { fail takeover_counted; page_b metrics | grep takeover; }
  page_b | grep -qF "from <span id=\"takeover-from\">$HOST_A</span>" && pass takeover_on_the_page ||
    { fail takeover_on_the_page; page_b | grep -i took; }
else
  fail "takes_over: B did not take over within 35 s"; cat "$WORK/b.log"
fi
stop_b; kill $NOTIFY_PID 2>/dev/null

# What a forger on host A sends decides: B stands by only for an exact answer
# from port 55555 by a host that admits on TCP port 55555.
# forged_case NAME EXPECT(standby|serve) FORGER_OPTIONS...
forged_case() {
  local name=$1 expect=$2; shift 2
  : > "$WORK/forger.out"
  $RAW forger "$WORK/forger.out" "$@" &
  local forger_pid=$!
  wait_for "$WORK/forger.out" listening 5
  start_b "$WORK/case.log" env TRV_TEST_STANDBY_PROBE_MS=500
  local outcome=none
  for _ in $(seq 1 60); do
    grep -qF "$standing" "$WORK/case.log" && { outcome=standby; break; }
    grep -q "started: listening" "$WORK/case.log" && [ -n "$(b_ports)" ] && sleep 2.5 \
      && ! grep -qF "$standing" "$WORK/case.log" && [ -n "$(b_ports)" ] && { outcome=serve; break; }
    sleep 0.1
  done
  if [ "$outcome" = "$expect" ]; then pass "forged_$name"; else fail "forged_$name: $outcome, expected $expect"; cat "$WORK/case.log"; fi
  stop_b; kill $NOTIFY_PID $forger_pid 2>/dev/null; wait $forger_pid 2>/dev/null
}
forged_case admits standby admit
forged_case admits_nobody serve
grep -qF "The server at $HOST_A answers discovery but admits nobody on TCP port 55555: serving the network" "$WORK/case.log" \
  && pass admits_nobody_logged || { fail admits_nobody_logged; cat "$WORK/case.log"; }
forged_case junk_first standby admit stray=junk
forged_case answer_from_another_port serve admit stray=ServerAlreadyStarted quiet

# A forged "ServerAlreadyStarted" from host A that admits: B stands by for the
# forger and keeps probing (a shortened interval here), never ending; SIGTERM
# then ends it cleanly. Once the forger is gone, a take-over that cannot open
# the port stands by again, and one that can serves.
: > "$WORK/forger.out"
$RAW forger "$WORK/forger.out" admit &
forger=$!
wait_for "$WORK/forger.out" listening 5
start_b "$WORK/b2.log" env TRV_TEST_STANDBY_PROBE_MS=500
wait_for "$WORK/b2.log" "$standing" 20 && pass forged_stands_by || { fail forged_stands_by; cat "$WORK/b2.log"; }
for _ in $(seq 1 100); do [ "$(grep -c probe "$WORK/forger.out")" -ge 4 ] && break; sleep 0.1; done
[ "$(grep -c probe "$WORK/forger.out")" -ge 4 ] && kill -0 "$B_PID" 2>/dev/null && b_status | grep -qF "$standing" \
  && ! grep -q "Taking over" "$WORK/b2.log" && pass forged_never_ends || { fail forged_never_ends; cat "$WORK/b2.log"; }
# Probing again and again costs no descriptor each time.
fds_before=$(ls /proc/"$B_PID"/fd | wc -l)
probes=$(grep -c probe "$WORK/forger.out")
for _ in $(seq 1 100); do [ "$(grep -c probe "$WORK/forger.out")" -ge $((probes + 4)) ] && break; sleep 0.1; done
sleep 0.2
fds_after=$(ls /proc/"$B_PID"/fd | wc -l)
# A probe's own socket may be open at either look: one fewer after is no
# leak; four probes that each kept one would be four more.
[ "$fds_after" -le "$fds_before" ] && pass standby_keeps_no_descriptors || fail "standby_keeps_no_descriptors: $fds_before, then $fds_after"
ip netns exec "$TRV_NETNS_B" ${RAW% *} -c 'import socket,time; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("0.0.0.0", 55555)); print("holding", flush=True); time.sleep(60)' \
  > "$WORK/holder.out" 2>&1 &
holder=$!
wait_for "$WORK/holder.out" holding 5 || { fail "could not hold B's port"; cat "$WORK/holder.out"; }
kill $forger; wait $forger 2>/dev/null
wait_for "$WORK/b2.log" "standing by again" 10 && kill -0 "$B_PID" 2>/dev/null \
  && pass failed_take_over_stands_by || { fail failed_take_over_stands_by; cat "$WORK/b2.log"; }
kill $holder; wait $holder 2>/dev/null
for _ in $(seq 1 100); do [ "$(grep -c "started: listening" "$WORK/b2.log")" = 2 ] && break; sleep 0.1; done
[ "$(grep -c "started: listening" "$WORK/b2.log")" = 2 ] && pass take_over_after_failure || { fail take_over_after_failure; cat "$WORK/b2.log"; }
stop_b; kill $NOTIFY_PID 2>/dev/null

# A take-over whose probe is answered after all stands by again: the
# workstation it admitted meanwhile is ended, not kept out of sight.
: > "$WORK/forger.out"
$RAW forger "$WORK/forger.out" admit skip=2 late=1500 &
forger=$!
wait_for "$WORK/forger.out" listening 5
start_b "$WORK/b4.log" env TRV_TEST_STANDBY_PROBE_MS=500
wait_for "$WORK/b4.log" "$standing" 20
$RAW "$HOST_B" keep-until-closed 15 > "$WORK/keeper.out" 2>&1
for _ in $(seq 1 30); do [ "$(grep -cF "$standing" "$WORK/b4.log")" -ge 2 ] && break; sleep 0.1; done
grep -q "ended by the server" "$WORK/keeper.out" && grep -q "Left: \"KEPT\" .*(the server stands by for another one); 0 connected" "$WORK/b4.log" \
  && [ "$(grep -cF "$standing" "$WORK/b4.log")" -ge 2 ] && ! b_status | grep -q KEPT \
  && pass standby_again_ends_sessions || { fail standby_again_ends_sessions; cat "$WORK/keeper.out" "$WORK/b4.log"; b_status; }
stop_b; kill $forger $NOTIFY_PID 2>/dev/null; wait $forger 2>/dev/null

# SIGTERM while standing by: exit 0 with the stop line.
$RAW forger "$WORK/forger.out" admit &
forger=$!
start_b "$WORK/b3.log"
wait_for "$WORK/b3.log" "$standing" 20
kill -TERM "$B_PID"; wait "$B_PID"; rc=$?; B_PID=
[ $rc = 0 ] && grep -q "Stopping on SIGTERM" "$WORK/b3.log" && pass standby_sigterm || { fail "standby_sigterm: exit $rc"; cat "$WORK/b3.log"; }
kill $forger $NOTIFY_PID 2>/dev/null; wait $forger 2>/dev/null
finish
