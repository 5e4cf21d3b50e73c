#!/bin/bash
# Odd entries with a day file's name in the real headless server's history
# folder: a folder, a FIFO, a socket, a link to a file outside, a sparse
# file of a terabyte, a summary with hostile figures. Each there at the start
# and each made while the server runs: it starts, serves its page, records,
# ends on SIGTERM, --report answers, and nothing outside the folder changes.
# Usage: odd_entries_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$@"
export LC_ALL=C.UTF-8 TZ=UTC
HISTORY=$XDG_STATE_HOME/trvlicman
today=$(date -u +%F)
yesterday=$(date -u -d yesterday +%F)
OUTSIDE=$WORK/outside.txt
TOKEN=$(head -c 24 /dev/urandom | base64 | tr '+/' '-_')
printf '%s\n' "$TOKEN" > "$WORK/token"
chmod 600 "$WORK/token"
printf 'web-listen = 127.0.0.1:55580\nweb-token-file = %s\n' "$WORK/token" > "$WORK/trvlicman.conf"
export TRVLICMAN_CONFIG=$WORK/trvlicman.conf

fail() { echo "FAIL $1"; FAILURES=$((FAILURES + 1)); }

# make_KIND PATH: the odd entry.
make_folder() { mkdir "$1"; }
make_fifo() { mkfifo "$1"; }
make_socket() { python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1"; }
make_link() { ln -s "$OUTSIDE" "$1"; }
make_sparse() { truncate -s 1T "$1"; }
# A sound day file, and its summary with a peak in another year and joins below zero.
make_hostile_sum() {
  local day=${1%.log} start
  start=$(date -u -d "$yesterday" +%s)
  : > "$1"
  { for h in $(seq 0 23); do
      if [ "$h" = 10 ]; then printf 'H\t10\t1\t6857000000000\t-24\t-3\t100\t0\n'
      else printf 'H\t%d\t0\t%d\t0\t0\t0\t0\n' "$h" $((start + h * 3600)); fi
    done
    printf 'W\t1024\tPC9\nZ\t0\n'; } > "$day.sum"
}

stop_within() {  # SIGTERM ends the server within 15 s
  kill -TERM "$SERVER_PID"
  for _ in $(seq 1 150); do kill -0 "$SERVER_PID" 2>/dev/null || { wait "$SERVER_PID"; SERVER_PID=; return 0; }; sleep 0.1; done
  kill -KILL "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null; SERVER_PID=
  return 1
}

# ODD_KINDS: only these, by name.
for kind in ${ODD_KINDS:-folder fifo socket link sparse hostile_sum}; do
  for when in at_start while_running; do
    name="${kind}_$when"
    before=$FAILURES
    rm -rf "$HISTORY"; mkdir -p "$HISTORY"
    printf 'outside, not the history'"'"'s\ntorn' > "$OUTSIDE"
    cp "$OUTSIDE" "$WORK/outside.before"
    odd=$HISTORY/$yesterday.log
    [ "$when" = at_start ] && "make_$kind" "$odd"
    start_server
    wait_for_text "$WORK/server.log" "Status page on" || fail "$name: no status page"
    [ "$when" = while_running ] && "make_$kind" "$odd"
    "$WORKSTATION" join PC1 127.0.0.1 > "$WORK/PC1.out" 2>&1 &
    pc1=$!
    wait_for_text "$WORK/PC1.out" "Joined the license server" || fail "$name: PC1 did not join"
    status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 -u "admin:$TOKEN" http://127.0.0.1:55580/)
    [ "$status" = 200 ] || fail "$name: GET / answered '$status'"
    kill -TERM "$pc1"; wait "$pc1" 2>/dev/null
    sleep 1.2                     # written within a second
    grep -qP '^J\t.*\tPC1' "$HISTORY/$today.log" 2>/dev/null || fail "$name: PC1's join not recorded"
    stop_within || fail "$name: SIGTERM did not end the server"
    grep -q "terminate called\|Aborted" "$WORK/server.log" && fail "$name: the server aborted"
    [ "$kind" != hostile_sum ] && { grep -q "skipped $odd" "$WORK/server.log" || fail "$name: no warning naming $odd"; }
    timeout 20 "$SERVER" --report --workstations --from "$yesterday" --to "$today" > "$WORK/report.csv" 2> "$WORK/report.err"
    rc=$?
    [ $rc = 0 ] && grep -q '^PC1,' "$WORK/report.csv" || { fail "$name: --report exit $rc"; cat "$WORK/report.err"; }
    [ "$kind" != hostile_sum ] && { grep -q "skipped $odd" "$WORK/report.err" || fail "$name: --report names not $odd"; }
    timeout 20 "$SERVER" --report --by hour --from "$yesterday" --to "$yesterday" > "$WORK/hours.csv" 2>> "$WORK/report.err"
    rc=$?
    [ $rc = 0 ] || fail "$name: --report --by hour exit $rc"
    grep -q -- ',-\|6857' "$WORK/hours.csv" && fail "$name: hostile figures in the report: $(grep -- ',-\|6857' "$WORK/hours.csv" | head -1)"
    cmp -s "$OUTSIDE" "$WORK/outside.before" || fail "$name: the file outside changed"
    [ "$FAILURES" = "$before" ] && echo "ok   $name"
  done
done
rm -rf "$HISTORY"
finish
