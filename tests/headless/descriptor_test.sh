#!/bin/bash
# The server out of descriptors: joins past the limit are not served, and
# the log says so at once and then at most once per 10 s, with the count.
# The server goes on serving when descriptors are free again.
# Usage: descriptor_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$@"
STORM="python3 $(dirname "$0")/join_storm.py"
export LC_ALL=C.UTF-8
WARNING='Workstations not served for lack of descriptors, buffers or memory: [0-9]+ connection\(s\) not accepted, [0-9]+ session\(s\) not started'

(ulimit -n 64 && exec "$SERVER") > "$WORK/server.log" 2>&1 &
SERVER_PID=$!
wait_for_text "$WORK/server.log" "started: listening" || { echo "FAIL: the server did not start"; cat "$WORK/server.log"; exit 1; }
sleep 2.5  # past the start-up probe, whose socket counts too

# 100 joins at once against 64 descriptors, held for 16 s.
$STORM 127.0.0.1 100 16 hold > "$WORK/storm.out" &
storm=$!
sleep 5
early=$(grep -cE "$WARNING" "$WORK/server.log")
wait $storm
lines=$(grep -cE "$WARNING" "$WORK/server.log")
if [ "$early" = 1 ]; then echo "ok   warned_at_once"; else
  echo "FAIL warned_at_once: $early warning lines in the first 5 s"; FAILURES=$((FAILURES + 1)); fi
# 16 s of failures every 100 ms: the first line, and one more with the count.
if [ "$lines" = 2 ] && grep -E "$WARNING since the last such line" "$WORK/server.log" | grep -qE ': ([2-9]|[1-9][0-9]+) connection'; then
  echo "ok   warned_once_per_10_s_with_the_count"
else
  echo "FAIL warned_once_per_10_s_with_the_count: $lines lines"; FAILURES=$((FAILURES + 1)); fi
grep -q "admitted [1-9]" "$WORK/storm.out" || { echo "FAIL: nobody was admitted: $(cat "$WORK/storm.out")"; FAILURES=$((FAILURES + 1)); }
! grep -q "admitted 100" "$WORK/storm.out" || { echo "FAIL: the limit was never reached"; FAILURES=$((FAILURES + 1)); }

# Descriptors free again: a join is served.
run_case served_after_the_storm 0 "" "" timeout 20 "$WORKSTATION" check 127.0.0.1
stop_server
finish
