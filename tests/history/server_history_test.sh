#!/bin/bash
# The usage history of the real headless server: joins, a refused join,
# SIGTERM with a session open, a restart, kill -9 with a session open, a
# restart after it; --report shows all of it.
# Usage: server_history_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$@"
RAW="python3 $(dirname "$0")/../headless/raw_session.py"
export LC_ALL=C.UTF-8
export XDG_STATE_HOME=$WORK/state
today=$(date +%F)

join() {  # NAME: joins and waits until the server has it
  "$WORKSTATION" join "$1" 127.0.0.1 > "$WORK/$1.out" 2>&1 &
  eval "pid_$1=$!"
  wait_for_text "$WORK/$1.out" "Joined the license server" || { echo "FAIL: $1 did not join"; cat "$WORK/$1.out"; exit 1; }
}
leave() { local pid_var="pid_$1"; kill -TERM "${!pid_var}"; wait "${!pid_var}" 2>/dev/null; }

start_server
join PC1
join PC2
sleep 1.1                         # times are kept to the second
leave PC1
$RAW 127.0.0.1 wrong-version > /dev/null
wait_for_text "$WORK/server.log" "Refused" || echo "FAIL: no refusal logged"
stop_server                       # PC2 still connected: closed as the server stops
leave PC2

start_server
join PC3
sleep 1.5                         # written within a second
kill -KILL "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null; SERVER_PID=
leave PC3
start_server                      # closes PC3 as the crash left it
join PC4
leave PC4
stop_server

run_case report_by_day 0 "period_start,peak_connected,peak_at,joins,workstations,refused_joins|$today" "" \
  "$SERVER" --report --from "$today" --to "$today"
"$SERVER" --report --from "$today" --to "$today" > "$WORK/day.csv"
# today: peak 2 (PC1 and PC2), 4 joins, 4 workstations, 1 refused join
grep -qE "^${today}T00:00:00[+-][0-9:]+,2,${today}T[0-9:]+[+-][0-9:]+,4,4,1,[0-9.]+,0\.00,0,,"$'\r'"$" "$WORK/day.csv" \
  && echo "ok   day_figures" || { echo "FAIL day_figures:"; cat "$WORK/day.csv" "$WORK/server.log"; FAILURES=$((FAILURES + 1)); }
"$SERVER" --report --workstations --from "$today" --to "$today" > "$WORK/ws.csv"
for name in PC1 PC2 PC3 PC4; do
  grep -qE "^$name,127\.0\.0\.1,1,[0-9.]+,${today}T" "$WORK/ws.csv" \
    && echo "ok   workstation_$name" || { echo "FAIL workstation_$name:"; cat "$WORK/ws.csv"; FAILURES=$((FAILURES + 1)); }
done
# How each session ended, as recorded.
history=$(cat "$XDG_STATE_HOME"/trvlicman/*.log)
for how in exit stop; do
  grep -qP "^L\t\d+\t\d+\t$how\t" <<<"$history" && echo "ok   left_$how" || { echo "FAIL left_$how"; FAILURES=$((FAILURES + 1)); }
done
[ "$(grep -cP '^L\t\d+\t\d+\tstop\t' <<<"$history")" = 2 ] && echo "ok   two_closed_by_stops" \
  || { echo "FAIL two_closed_by_stops:"; echo "$history"; FAILURES=$((FAILURES + 1)); }
run_case report_bad_option 2 "Usage: --report" "" "$SERVER" --report --by year
finish
