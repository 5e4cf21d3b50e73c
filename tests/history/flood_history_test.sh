#!/bin/bash
# A LAN flood against the real headless server's usage history: the fastest
# joins and exits one host makes, each with the longest name of control bytes,
# for 20 s, with a day's limit of 1 MB in the settings. The day's file stays
# within its limit, the log says so once, and the report still counts every
# join, marking the hours partly recorded.
# Usage: flood_history_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$@"
export LC_ALL=C.UTF-8
export TRVLICMAN_CONFIG=$WORK/trvlicman.conf
printf 'history-day-limit = 1\nweb-listen = off\n' > "$TRVLICMAN_CONFIG"
day=$(date -u +%F)
today=$(date +%F)

start_server
python3 "$(dirname "$0")/flood.py" 127.0.0.1 20 4 > "$WORK/flood.out"
stop_server
admitted=$(sed -n 's/^admitted //p' "$WORK/flood.out")
echo "flood: $(tr '\n' ' ' < "$WORK/flood.out")"

check() {  # NAME CONDITION...
  local name=$1
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; FAILURES=$((FAILURES + 1)); fi
}

file=$XDG_STATE_HOME/trvlicman/$day.log
size=$(stat -c %s "$file")
echo "day file: $size bytes"
check flood_reached_the_limit [ "${admitted:-0}" -gt 2000 ]
check day_within_its_limit [ "$size" -le 1048576 ]
limit_lines=$(grep -c "reached its limit of 1 MB" "$WORK/server.log")
check limit_logged_once [ "$limit_lines" = 1 ]

"$SERVER" --report --from "$today" --to "$today" --by hour > "$WORK/hours.csv"
joins=$(awk -F, 'NR > 1 { sum += $4 } END { print sum + 0 }' "$WORK/hours.csv")
partial=$(awk -F, 'NR > 1 { sub(/\r$/, "") } NR > 1 && $9 == "1" { n++ } END { print n + 0 }' "$WORK/hours.csv")
check every_join_counted [ "$joins" = "$admitted" ]
check hours_marked_partly_recorded [ "$partial" -ge 1 ]
head -1 "$WORK/hours.csv" | grep -q ',partly_recorded' && echo "ok   partly_recorded_column" \
  || { echo "FAIL partly_recorded_column"; FAILURES=$((FAILURES + 1)); }
[ "$FAILURES" = 0 ] || { cat "$WORK/hours.csv"; tail -5 "$WORK/server.log"; }
finish
