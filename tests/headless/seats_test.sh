#!/bin/bash
# The seats in the log of the real server: one line when the last seat is
# taken and one when a seat is free again, never on the joins and leaves in
# between; and a workstation beyond the seats is still admitted.
# Usage: seats_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$@"
export LC_ALL=C.UTF-8
export TRVLICMAN_CONFIG=$WORK/trvlicman.conf
printf 'seats = 2\nweb-listen = off\n' > "$TRVLICMAN_CONFIG"
declare -A PIDS
stop_all() { for name in "${!PIDS[@]}"; do kill -TERM "${PIDS[$name]}" 2>/dev/null; wait "${PIDS[$name]}" 2>/dev/null; done; }
trap 'stop_all; cleanup' EXIT

TAKEN="All 2 seats are taken: "
FREE="A seat is free again: "
seat_lines() { grep -oE "($TAKEN|$FREE)[^;]*" "$WORK/server.log" | sed -E 's/^(All|A seat).*: /\1: /'; }
events_logged() { grep -cE "(Joined|Left): " "$WORK/server.log"; }

join() {
  "$WORKSTATION" join "$1" 127.0.0.1 > "$WORK/$1.out" 2>&1 &
  PIDS[$1]=$!
  wait_for_text "$WORK/$1.out" "Joined the license server" || { echo "FAIL: $1 did not join"; cat "$WORK/$1.out"; exit 1; }
}
leave() {
  kill -TERM "${PIDS[$1]}"; wait "${PIDS[$1]}" 2>/dev/null; unset "PIDS[$1]"
}

start_server
# step | what the seats lines say after it (All: taken, A seat: free)
steps=(
  "join w1|"
  "join w2|All: 2 workstations connected"
  "join w3|All: 2 workstations connected"
  "leave w3|All: 2 workstations connected"
  "leave w2|All: 2 workstations connected,A seat: 1 of 2 seats taken"
  "join w4|All: 2 workstations connected,A seat: 1 of 2 seats taken,All: 2 workstations connected"
  "leave w4|All: 2 workstations connected,A seat: 1 of 2 seats taken,All: 2 workstations connected,A seat: 1 of 2 seats taken"
)
events=0
for step in "${steps[@]}"; do
  IFS='|' read -r action expected <<<"$step"
  # shellcheck disable=SC2086
  $action
  events=$((events + 1))
  for _ in $(seq 1 50); do [ "$(events_logged)" -ge $events ] && break; sleep 0.1; done
  sleep 0.2  # a line that should not come would come with its join or leave
  # The history counts a second's joins and leaves together: a leave in the
  # second of its join would keep the three joined at once out of the peak.
  [[ $action == join* ]] && sleep 1
  got=$(seat_lines | paste -sd ,)
  if [ "$got" = "$expected" ]; then echo "ok   $action"; else
    echo "FAIL $action: seats lines [$got], expected [$expected]"; FAILURES=$((FAILURES + 1)); fi
done
# The usage report has today's seats and that the peak reached them.
today=$(date +%F)
"$SERVER" --report --from "$today" --to "$today" > "$WORK/report.csv" 2>&1
head -1 "$WORK/report.csv" | grep -q ',partly_recorded,seats,peak_reached_seats'$'\r''$' &&
  grep -qE "^${today}T.*,3,.*,0,2,1"$'\r''$' "$WORK/report.csv" && echo "ok   report_has_the_seats" ||
  { echo "FAIL report_has_the_seats"; cat "$WORK/report.csv"; FAILURES=$((FAILURES + 1)); }
grep -q "Joined: \"w3\"" "$WORK/server.log" && echo "ok   beyond_the_seats_admitted" ||
  { echo "FAIL beyond_the_seats_admitted"; FAILURES=$((FAILURES + 1)); }
finish
