#!/bin/bash
# The Windows service's usage history under Wine (--foreground, in a prefix
# of its own inside the test namespace): joins, an end without a stop (Wine
# gives Ctrl-C to no handler), a restart that closes what was open, more
# joins, and --report.
#   service_history_test.sh WINE_RUN SERVICE_EXE
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/second_host.sh"
. "$here/../../tools/lib/env.sh"
require_test_netns
WINE_RUN=$1 EXE=$2
WORKSTATION=${TRV_SOURCE_DIR:-$here/../..}/build/native/tools/workstation/trv-workstation
[ -x "$WORKSTATION" ] || { echo "the native build's trv-workstation is needed (./test builds it): skipped"; exit 77; }

. "$here/../support/wine_checks.sh"
wine_work history-wine
FG_PID=
end() {
  [ -n "$FG_PID" ] && kill "$FG_PID" 2>/dev/null
  jobs -p | xargs -r kill 2>/dev/null
  "$(wine_server)" -k 2>/dev/null
  rm -rf "$WORK"
}
trap end EXIT
start_foreground() {
  "$WINE_RUN" "$EXE" --foreground >"$WORK/foreground.log" 2>&1 &
  FG_PID=$!
  wait_for_text "$WORK/foreground.log" "started: listening" 60 >/dev/null || { echo "FAIL: no start"; cat "$WORK/foreground.log"; exit 1; }
}
end_foreground() { kill "$FG_PID" 2>/dev/null; wait "$FG_PID" 2>/dev/null; FG_PID=; "$(wine_server)" -k 2>/dev/null; sleep 1; }
join() {  # join NAME: stays joined in the background
  "$WORKSTATION" join "$1" 127.0.0.1 >"$WORK/$1.out" 2>&1 &
  wait_for_text "$WORK/$1.out" "Joined the license server" 20 >/dev/null || { echo "FAIL: $1 did not join"; FAILURES=$((FAILURES + 1)); }
}

start_foreground
join WIN1
join WIN2
sleep 1.2                    # times are kept to the second
join WIN3
win3=$!; kill "$win3"; wait "$win3" 2>/dev/null   # WIN3 leaves; the last line before the end
sleep 2                      # written within a second
end_foreground               # no stop: WIN1 and WIN2 still open in the history
jobs -p | xargs -r kill 2>/dev/null; wait 2>/dev/null
start_foreground             # closes them as the end left them
join WIN4
sleep 2
end_foreground
jobs -p | xargs -r kill 2>/dev/null; wait 2>/dev/null

today=$(date +%F)
report=$("$WINE_RUN" "$EXE" --report --workstations --from "$today" --to "$today" 2>/dev/null | tr -d '\r')
for name in WIN1 WIN2 WIN3 WIN4; do check_has "--report --workstations: $name" "$name,127.0.0.1,1," "$report"; done
byday=$("$WINE_RUN" "$EXE" --report --from "$today" --to "$today" 2>/dev/null | tr -d '\r')
# WIN1 and WIN2 stay open until the last line before the end: WIN3's leave.
win1_last=$(awk -F, '$1 == "WIN1" { print $6 }' <<<"$report")
win3_last=$(awk -F, '$1 == "WIN3" { print $6 }' <<<"$report")
if [ -n "$win1_last" ] && [ "$win1_last" = "$win3_last" ]; then echo "PASS: WIN1 closed at the last line before the end"
else echo "FAIL: WIN1 closed at the last line before the end: WIN1 $win1_last, WIN3 $win3_last"; FAILURES=$((FAILURES + 1)); fi
check_has "--report by day: 4 joins, 4 workstations" ",4,4,0," "$byday"

echo "$FAILURES failure(s)"
[ "$FAILURES" = 0 ]
