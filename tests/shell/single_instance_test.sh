#!/bin/bash
# A second start on the same desktop shows the running copy's window and ends
# with 0 before it reads or writes the registry.
set -u
. "$(dirname "$0")/lib.sh" "$@"

drv reg-set AutoStart 0 >/dev/null
start_ready || finish
check "first copy starts in the tray" "visible: 0" "$(drv expect-visible 0 5)"
# A missing value would be written again by a copy that loads the settings.
drv reg-delete-value AutoStart >/dev/null

"$WINE_RUN" "$PROGRAM" >"$WORK/second.log" 2>&1
second=$?
check "second copy: exit code" 0 "$second"
check "first copy's window shown" "visible: 1" "$(drv expect-visible 1 10)"
check "registry untouched" missing "$(drv reg-get AutoStart)"
check "first copy still serves" "Connected Systems:\\r\\n\\r\\n" "$(drv info)"

drv close >/dev/null
check_exit "WM_CLOSE"
drv reg-set AutoStart 0 >/dev/null
finish
