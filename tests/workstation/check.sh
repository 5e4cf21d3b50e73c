#!/bin/bash
# trv-workstation check: every step against the real server, and the first
# failing step named where nothing listens.
source "$(dirname "$0")/lib.sh" "$@"
start_server

all_ok="[1/5] Discovery answer (UDP 55555)       OK|[2/5] Connection (TCP 55555)             OK|[3/5] Join (protocol V2.00)              OK|[4/5] Keep-alive answered                OK|[5/5] Exit                               OK|All steps passed"

#        name                     exit must contain  must not contain  command
run_case loopback_passes          0 "$all_ok"          "FAILED"          "$WORKSTATION" check 127.0.0.1
run_case own_address_passes       0 "$all_ok"          "FAILED"          "$WORKSTATION" check "$HOST_A"
run_case nothing_listens          1 "[1/5] Discovery answer (UDP 55555)       FAILED|The check failed at step 1: Discovery answer|Likely cause: nothing listens on port 55555 of $HOST_B" \
                                    "[2/5]|All steps passed" "$WORKSTATION" check "$HOST_B"
run_case missing_host             2 "Usage:"           ""                "$WORKSTATION" check
if have_host_b; then
  run_case from_host_b_passes     0 "$all_ok"          "FAILED"          on_host_b "$WORKSTATION" check "$HOST_A"
fi

# The check leaves nothing behind on the server: each join was followed by its exit.
grep -q 'Joined: "CHECK-' "$WORK/server.log" || { echo "FAIL: the server never admitted the check's workstation"; FAILURES=$((FAILURES + 1)); }
sleep 0.5  # the status file follows within a fraction of a second
"$SERVER" --status | grep -q "Connected workstations: 0" || { echo "FAIL: sessions left behind:"; "$SERVER" --status; tail -n 8 "$WORK/server.log"; FAILURES=$((FAILURES + 1)); }
finish
