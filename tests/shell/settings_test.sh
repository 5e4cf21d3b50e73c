#!/bin/bash
# The setting as the program finds it at start-up: created when missing, kept
# when stored, and shown by the menu mark and the Server Status dialog.
set -u
. "$(dirname "$0")/lib.sh" "$@"

# name | preparation | AutoStart after start-up | Run entry | mark | Server Status text
cases=(
  "fresh machine|reg-delete-key|0|missing|0|Auto Run Enabled: No\\n\\r\\n\\r"
  "key without value|reg-set AutoStart 1;reg-delete-value AutoStart|0|missing|0|Auto Run Enabled: No\\n\\r\\n\\r"
  "stored 2|reg-set AutoStart 2|2|missing|1|Auto Run Enabled: No\\n\\r\\n\\r"
  "stored 1|reg-set AutoStart 1|1|missing|1|Auto Run Enabled: Yes\\n\\r"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name preparation value run mark status <<<"$row"
  echo "== $name"
  drv reg-delete-run >/dev/null
  IFS=';' read -ra steps <<<"$preparation"
  for step in "${steps[@]}"; do drv $step >/dev/null; done
  start_ready || continue
  check "$name: AutoStart" "$value" "$(drv reg-get AutoStart)"
  check "$name: Run entry untouched" "$run" "$(drv reg-run)"
  check "$name: Auto Start mark" "$mark" "$(drv menu-checked 1005)"
  check "$name: Server Status" "$status" "$(drv dialog-text 132 "Server Status" 1013)"
  if [ "$name" = "stored 2" ]; then
    # The mark decides the direction: the first toggle disables.
    drv command 1005 >/dev/null
    check "$name: toggle clears the mark" 0 "$(drv menu-checked 1005)"
    check "$name: toggle stores 0" 0 "$(drv reg-get AutoStart)"
    check "$name: toggle writes an empty Run entry" "REG_SZ 2 " "$(drv reg-run)"
  fi
  drv close >/dev/null
  check_exit "$name"
done
finish
