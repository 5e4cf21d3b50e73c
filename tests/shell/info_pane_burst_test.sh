#!/bin/bash
# A site starting at once: 1,000 workstations join together and then every
# other one leaves; the information pane then holds exactly the heading and the
# 500 left, in admission order, and none of them was closed for waiting.
set -u
. "$(dirname "$0")/lib.sh" "$@"

drv reg-set AutoStart 0 >/dev/null
start_ready || finish
drv burst 127.0.0.1 1000 60 >"$WORK/burst.out"; status=$?
# The whole pane text only when it differs.
head -c 2000 "$WORK/burst.out"; echo
check "1,000 join at once, 500 leave" 0 $status
check "admitted" "admitted 1000 of 1000" "$(grep '^admitted' "$WORK/burst.out")"
drv close >/dev/null
check_exit "after the burst"
finish
