#!/bin/bash
# The information pane: its text after start-up, as workstations join and
# leave, and when UDP or TCP port 55555 is already taken.
set -u
. "$(dirname "$0")/lib.sh" "$@"

drv reg-set AutoStart 0 >/dev/null
start_ready || finish
check "after start-up" "Connected Systems:\\r\\n\\r\\n" "$(drv info)"
drv sessions 127.0.0.1 >"$WORK/sessions.out"; status=$?
cat "$WORK/sessions.out"
check "workstations join and leave" 0 $status
drv close >/dev/null
check_exit "after the sessions"

# port held | socket error box expected | pane text
held=(
  "udp|yes|Broadcast server starting failed.\\r\\n"
  "tcp|no|Server starting failed.\\r\\n"
)
for row in "${held[@]}"; do
  IFS='|' read -r protocol box text <<<"$row"
  echo "== $protocol port 55555 taken"
  wait_port_free || { echo "note: port 55555 already in use:"; port_users; }
  stop="$WORK/stop-$protocol"
  "$WINE_RUN" "$DRIVER" hold-port "$protocol" "$(windows_path "$stop")" >"$WORK/hold.out" 2>&1 &
  holder=$!
  wait_for_text "$WORK/hold.out" held 30 || { echo "FAIL: could not hold $protocol 55555"; FAILURES=$((FAILURES + 1)); touch "$stop"; wait $holder; continue; }
  start_program
  if [ "$box" = yes ]; then
    check "$protocol: socket error box" dismissed "$(drv dismiss-box "Error!" "*" 60)"
  fi
  check "$protocol: pane text" same "$(drv expect-info "$text" 60)"
  watch_exit || echo "note: could not watch the program's exit code"
  drv close >/dev/null
  check_exit "$protocol"
  touch "$stop"
  wait $holder
done
finish
