#!/bin/bash
# trv-workstation join: admitted with its id, kept alive past one interval,
# leaves on Ctrl-C, and reports a lost server.
source "$(dirname "$0")/lib.sh" "$@"
start_server

#        name                   exit must contain                            must not contain  command
run_case name_with_separator    2 "cannot contain \"~\""                    "Joined"          "$WORKSTATION" join "PC~1" 127.0.0.1
run_case nothing_listens        1 "Cannot connect|listener is not running"  "Joined"          "$WORKSTATION" join PC1 "$HOST_B"

# Two workstations stay joined across one keep-alive interval (10 s).
"$WORKSTATION" join STAYS 127.0.0.1 > "$WORK/stays.out" 2>&1 &
stays=$!
"$WORKSTATION" join LOST > "$WORK/lost.out" 2>&1 &
lost=$!
wait_for_text "$WORK/stays.out" "Joined the license server at 127.0.0.1 as \"STAYS\": session id" || { echo "FAIL: STAYS did not join"; cat "$WORK/stays.out"; exit 1; }
wait_for_text "$WORK/lost.out" "Joined the license server at $HOST_A as \"LOST\": session id" || { echo "FAIL: LOST did not join"; cat "$WORK/lost.out"; exit 1; }
grep -qF "Found the license server at $HOST_A" "$WORK/lost.out" || { echo "FAIL: LOST did not find the server by broadcast"; FAILURES=$((FAILURES + 1)); }
wait_for_text "$WORK/server.log" 'Joined: "STAYS" from 127.0.0.1' || { echo "FAIL: the server does not log STAYS"; FAILURES=$((FAILURES + 1)); }
sleep 12  # past the first keep-alive
kill -0 $stays && kill -0 $lost || { echo "FAIL: a workstation ended early"; cat "$WORK/stays.out" "$WORK/lost.out"; exit 1; }

# Ctrl-C: the exit message removes STAYS from the server's table.
kill -INT $stays
wait $stays; rc=$?
[ $rc = 0 ] && grep -qF "Left the license server at 127.0.0.1." "$WORK/stays.out" \
  && echo "ok   ctrl_c_leaves" || { echo "FAIL ctrl_c_leaves (exit $rc)"; cat "$WORK/stays.out"; FAILURES=$((FAILURES + 1)); }
# The server's table must list LOST alone.
removed=0
for _ in $(seq 1 50); do
  status=$("$SERVER" --status)
  if grep -qF "Connected workstations: 1" <<<"$status" && grep -qF "LOST  ($HOST_A)" <<<"$status" \
     && ! grep -qF "STAYS" <<<"$status"; then removed=1; break; fi
  sleep 0.1
done
[ $removed = 1 ] && echo "ok   exit_removes_entry" || { echo "FAIL exit_removes_entry"; echo "$status"; FAILURES=$((FAILURES + 1)); }

# The server goes away: LOST notices at its next keep-alive.
stop_server
for _ in $(seq 1 200); do kill -0 $lost 2>/dev/null || break; sleep 0.1; done
if kill -0 $lost 2>/dev/null; then
  kill -TERM $lost; echo "FAIL server_lost: the workstation did not notice"; FAILURES=$((FAILURES + 1))
else
  wait $lost; rc=$?
  [ $rc = 1 ] && grep -qF "Lost the session" "$WORK/lost.out" \
    && echo "ok   server_lost" || { echo "FAIL server_lost (exit $rc)"; cat "$WORK/lost.out"; FAILURES=$((FAILURES + 1)); }
fi
finish
