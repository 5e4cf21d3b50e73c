#!/bin/bash
# The window lives in the notification area: close and minimise hide it, a
# double-click on the icon shows it, other icon clicks do nothing; WM_CLOSE from
# outside and File > Exit end the program with 0.
set -u
. "$(dirname "$0")/lib.sh" "$@"

drv reg-set AutoStart 0 >/dev/null
start_ready || finish
# driver command | visible afterwards
steps=(
  "tray dblclk|1"
  "syscommand close|0"
  "tray click|0"
  "tray rclick|0"
  "tray dblclk|1"
  "syscommand minimize|0"
  "tray dblclk|1"
)
for row in "${steps[@]}"; do
  IFS='|' read -r action visible <<<"$row"
  drv $action >/dev/null
  check "$action" "visible: $visible" "$(drv expect-visible "$visible" 10)"
done
check "About dialog opens and closes" "OK" "$(drv dialog-text 104 "About License Manager" 1)"
check "unknown command keeps it running" 0 "$(drv command 4321 >/dev/null; drv expect-visible 1 5 >/dev/null; echo $?)"
drv close >/dev/null
check_exit "WM_CLOSE from outside"

start_ready || finish
drv tray dblclk >/dev/null
drv expect-visible 1 10 >/dev/null
drv command 105 >/dev/null
check_exit "File > Exit"
finish
