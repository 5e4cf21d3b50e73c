#!/bin/bash
# Two --standby servers started at the same moment, one on host A and one on
# host B: every time exactly one serves, and once it stops the other takes
# over within one (shortened) probe interval.
# Usage: standby_pair_test.sh TOOL SERVER [ROUNDS]
source "$(dirname "$0")/../workstation/lib.sh" "$1" "$2"
ROUNDS=${3:-20}
export LC_ALL=C.UTF-8
have_host_b || { echo "needs host B (./test provides it)"; exit 1; }
fail() { echo "FAIL $1"; FAILURES=$((FAILURES + 1)); }
INTERVAL_MS=600  # the probe interval; drawn from 500 to 700 ms
PIDS=()
# SIGKILL: a server in its start-up probe would take up to 2 s to stop.
stop_all() { for pid in "${PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done; PIDS=(); }
trap 'stop_all; cleanup' EXIT

ports_a() { ss -Hlun 'sport = :55555'; }
ports_b() { ip netns exec "$TRV_NETNS_B" ss -Hlun 'sport = :55555'; }
started() { grep -c "started: listening" "$1"; }

# Each server waits on a pipe of its own, in an interpreter already loaded
# that then only has to exec it: opening both pipes and writing a line lets
# them go within a few hundred microseconds of each other.
PYTHON=$(python3 -c 'import sys; print(sys.executable)')
GATE='import os, sys
open(sys.argv[1]).readline()
os.execv(sys.argv[2], [sys.argv[2], "--standby"])'

for round in $(seq 1 "$ROUNDS"); do
  rm -rf "$WORK/ra" "$WORK/rb" "$WORK/ga" "$WORK/gb"
  mkdir -m 700 "$WORK/ra" "$WORK/rb"
  mkfifo "$WORK/ga" "$WORK/gb"
  XDG_RUNTIME_DIR="$WORK/ra" TRV_TEST_STANDBY_PROBE_MS=$INTERVAL_MS $PYTHON -c "$GATE" "$WORK/ga" "$SERVER" \
    > "$WORK/a.log" 2>&1 &
  pid_a=$!
  ip netns exec "$TRV_NETNS_B" env XDG_RUNTIME_DIR="$WORK/rb" TRV_TEST_STANDBY_PROBE_MS=$INTERVAL_MS \
    $PYTHON -c "$GATE" "$WORK/gb" "$SERVER" > "$WORK/b.log" 2>&1 &
  pid_b=$!
  PIDS=("$pid_a" "$pid_b")
  exec 3> "$WORK/ga" 4> "$WORK/gb"
  echo go >&3; echo go >&4
  exec 3>&- 4>&-
  sleep 2.5
  serving_a=$([ -n "$(ports_a)" ] && echo 1 || echo 0)
  serving_b=$([ -n "$(ports_b)" ] && echo 1 || echo 0)
  if [ $((serving_a + serving_b)) != 1 ]; then
    fail "round $round: $serving_a + $serving_b servers serve after 2.5 s"; cat "$WORK/a.log" "$WORK/b.log"
    stop_all; continue
  fi
  if [ $serving_a = 1 ]; then winner=$pid_a; other=$pid_b; other_log=$WORK/b.log; other_ports=ports_b
  else winner=$pid_b; other=$pid_a; other_log=$WORK/a.log; other_ports=ports_a; fi
  grep -q "Standing by: the server at" "$other_log" || { fail "round $round: the other one does not stand by"; cat "$other_log"; }
  kill -TERM "$winner"; wait "$winner" 2>/dev/null
  stopped=$(date +%s%N)
  # One interval (at most 700 ms), its 2 s probe unanswered, and a margin.
  until grep -q "Taking over" "$other_log" || [ $((($(date +%s%N) - stopped) / 1000000)) -gt 3500 ]; do sleep 0.05; done
  took=$((($(date +%s%N) - stopped) / 1000000))
  for _ in $(seq 1 20); do [ "$(started "$other_log")" = 2 ] && [ -n "$($other_ports)" ] && break; sleep 0.05; done
  if grep -q "Taking over" "$other_log" && [ "$(started "$other_log")" = 2 ] && [ -n "$($other_ports)" ]; then
    echo "ok   round $round (took over after $took ms)"
  else
    fail "round $round: no take-over within $took ms"; cat "$other_log"
  fi
  stop_all
done
finish
