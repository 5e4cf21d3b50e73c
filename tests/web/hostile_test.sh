#!/bin/bash
# The status page against clients that would tie it up (one that never
# reads, 1000 idle connections, 1 MB of headers, one byte a second), all
# from host B at once: a kept workstation's keep-alive round trips stay as
# without them, the page still answers loopback, bad clients are cut off,
# and the server's memory stays bounded. Then, one after another: five
# addresses that hold connections with a header byte every 5 s while an
# administrator from a sixth asks with the token; loopback requests that
# name another host; 32 loopback clients that never read a big report.
# Bounded in time (about two minutes).
# Usage: hostile_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$1" "$2"
source "$(dirname "$0")/../support/second_host.sh"
# AddressSanitizer keeps what was freed for a while (256 MB by default), which
# would count as the server's own in the memory checks below.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16
require_test_netns
HERE=$(dirname "$0")
RAW="python3 $HERE/../headless/raw_session.py"
GET="python3 $HERE/http_request.py"
ATTACK_SECONDS=20
# Far above a round trip on an idle link and far below the page holding the
# gate while it writes to a client that does not read (the 10 s time-out).
SLOWEST_ALLOWED_MS=1000
MEMORY_GROWTH_ALLOWED_KB=$((64 * 1024))

check() {
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; FAILURES=$((FAILURES + 1)); fi
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$SERVER_PID/status"; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$SERVER_PID/status"; }
slowest_ms() { sed -n 's/^slowest \([0-9]*\) ms$/\1/p' "$1"; }

TOKEN=$(head -c 24 /dev/urandom | base64 | tr '+/' '-_')
printf '%s\n' "$TOKEN" > "$WORK/token"
chmod 600 "$WORK/token"
printf 'web-listen = %s:55580 127.0.0.1:55580\nweb-token-file = %s\n' "$HOST_A" "$WORK/token" > "$WORK/trvlicman.conf"
export TRVLICMAN_CONFIG=$WORK/trvlicman.conf
start_server
wait_for_text "$WORK/server.log" "Status page on" 10 || { echo "FAIL: no status page"; exit 1; }

# Without the clients first, for comparison.
on_host_b $RAW "$HOST_A" keep 5 > "$WORK/quiet.out" 2>&1
rss_before=$(rss_kb)
echo "quiet done at ${SECONDS}s"

on_host_b timeout $((ATTACK_SECONDS + 30)) python3 "$HERE/hostile_clients.py" mixed "$HOST_A" 55580 $ATTACK_SECONDS \
  > "$WORK/hostile.out" 2>&1 &
hostile=$!
sleep 2  # the clients are connected
on_host_b $RAW "$HOST_A" keep $((ATTACK_SECONDS - 6)) > "$WORK/attacked.out" 2>&1 &
kept=$!
# Loopback asks for the metrics once a second meanwhile; the server's memory is sampled.
python3 - $((ATTACK_SECONDS - 6)) > "$WORK/loopback.out" <<'PY' &
import http.client, sys, time
ok, slowest = 0, 0.0
for _ in range(int(sys.argv[1])):
    started = time.monotonic()
    try:
        c = http.client.HTTPConnection("127.0.0.1", 55580, timeout=5)
        c.request("GET", "/metrics")
        if c.getresponse().status == 200: ok += 1
        c.close()
    except OSError:
        pass
    slowest = max(slowest, time.monotonic() - started)
    time.sleep(max(0, 1 - (time.monotonic() - started)))
print("answered %d slowest %d ms" % (ok, slowest * 1000))
PY
loopback=$!
rss_peak=$rss_before
for _ in $(seq 1 $((ATTACK_SECONDS - 6))); do
  rss=$(rss_kb); [ "${rss:-0}" -gt "$rss_peak" ] && rss_peak=$rss
  sleep 1
done
wait $loopback
wait $kept
echo "kept done at ${SECONDS}s"
wait $hostile
echo "clients done at ${SECONDS}s"
cat "$WORK/hostile.out"
quiet=$(slowest_ms "$WORK/quiet.out") attacked=$(slowest_ms "$WORK/attacked.out")
echo "keep-alive slowest round trip: ${quiet:-?} ms without the clients, ${attacked:-?} ms with them"
echo "server memory: $rss_before kB before, $rss_peak kB at most during"
check kept_workstation_served [ -n "$attacked" ]
check round_trips_stay_fast [ "${attacked:-99999}" -le $SLOWEST_ALLOWED_MS ]
echo "loopback: $(cat "$WORK/loopback.out")"
loopback_ok=$(sed -n 's/^answered \([0-9]*\) .*/\1/p' "$WORK/loopback.out")
check page_answers_loopback_meanwhile [ "${loopback_ok:-0}" -ge $((ATTACK_SECONDS - 8)) ]
check memory_bounded [ $((rss_peak - rss_before)) -le $MEMORY_GROWTH_ALLOWED_KB ]
check big_headers_refused grep -qE '^big-headers: (answered 431|closed after)' "$WORK/hostile.out"
# Cut off by the time-out (10 s), not before it.
check server_alive kill -0 "$SERVER_PID"
check kept_session_not_ended bash -c "! grep -q 'Left: \"KEPT\".*(' '$WORK/server.log' || grep -q 'Left: \"KEPT\".*exit message' '$WORK/server.log'"

# Slowloris from five addresses of host B, 16 connections each (the limit per
# address), each cut at the deadline and connecting again; meanwhile an
# administrator's requests from a sixth address.
SLOW_SECONDS=25
HEADER_DEADLINE=10
ADMIN_ALLOWED_MS=2000
for i in 11 12 13 14 15 16; do ip -n "$TRV_NETNS_B" addr add 10.77.0.$i/24 dev lan0; done
on_host_b timeout $((SLOW_SECONDS + 30)) python3 "$HERE/hostile_clients.py" slowloris "$HOST_A" 55580 $SLOW_SECONDS \
  10.77.0.11 10.77.0.12 10.77.0.13 10.77.0.14 10.77.0.15 > "$WORK/slowloris.out" 2>&1 &
slow=$!
sleep 3  # all connected
on_host_b timeout 60 python3 "$HERE/hostile_clients.py" admin "$HOST_A" 55580 "$TOKEN" 10.77.0.16 12 > "$WORK/admin.out" 2>&1
wait $slow
echo "$(cat "$WORK/slowloris.out")"
echo "$(cat "$WORK/admin.out")"
admin_ok=$(sed -n 's/^admin: answered \([0-9]*\) of.*/\1/p' "$WORK/admin.out")
admin_ms=$(sed -n 's/.*slowest \([0-9]*\) ms$/\1/p' "$WORK/admin.out")
longest=$(sed -n 's/.*longest \([0-9]*\) s$/\1/p' "$WORK/slowloris.out")
check admin_answered_during_slowloris [ "${admin_ok:-0}" = 12 ]
check admin_answered_within_2s [ "${admin_ok:-0}" = 12 -a "${admin_ms:-99999}" -le $ADMIN_ALLOWED_MS ]
# A few seconds over the deadline for the watchdog's turn on a busy machine;
# a deadline that each byte restarted would hold them all SLOW_SECONDS.
check slow_headers_cut_at_deadline [ "${longest:-99}" -le $((HEADER_DEADLINE + 5)) ]

# Loopback answers only requests that name loopback: a page of another site
# renamed to this machine (DNS rebinding) gets nothing.
while read -r name host expected; do
  python3 - "$host" > "$WORK/host.out" 2>&1 <<'PY'
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", 55580, timeout=10)
c.putrequest("GET", "/workstations.csv", skip_host=True)
c.putheader("Host", sys.argv[1])
c.endheaders()
r = c.getresponse()
body = r.read()
print(r.status, "data" if body.startswith(b"workstation") or b"," in body else "no-data")
PY
  check "$name" grep -qx "$expected" "$WORK/host.out"
done <<'CASES'
host_attacker_refused       attacker.example:55580   421 no-data
host_attacker_no_port       attacker.example         421 no-data
host_lan_name_refused       10.77.0.1:55580          421 no-data
host_localhost_served       localhost:55580          200 data
host_loopback_ip_served     127.0.0.1:55580          200 data
CASES

# Queries the page refuses get an answer at once, not a stall and a reset.
while read -r name query expected; do
  python3 - "$query" > "$WORK/query.out" 2>&1 <<'PY'
import http.client, sys, time
started = time.monotonic()
c = http.client.HTTPConnection("127.0.0.1", 55580, timeout=10)
c.request("GET", "/api/v1/usage?" + sys.argv[1].replace("KEYS4000", "&".join(["k=1"] * 4000)))
r = c.getresponse()
r.read()
print(r.status, "fast" if time.monotonic() - started < 2 else "slow")
PY
  check "$name" grep -qx "$expected" "$WORK/query.out"
done <<'CASES'
query_4000_keys           KEYS4000                   414 fast
query_nul_in_date         from=2026-01-01%00         400 fast
query_signed_month        from=2026-+1-01            400 fast
query_spaced_date         from=2026-%201-%201        400 fast
query_good_date           from=2026-01-01&by=month   200 fast
CASES

# 32 loopback clients ask for the longest usage report (about 16 MB of JSON)
# and never read: the server holds at most AnswerBytesLimit (64 MiB) of
# answers plus the working memory of the one it makes (about four times its
# size); the others get 503. The metrics answer meanwhile.
UNREAD_SECONDS=20
UNREAD_GROWTH_ALLOWED_KB=$((256 * 1024))
# ThreadSanitizer's shadow of each byte counts in the server's memory too.
grep -qa __tsan_init "$SERVER" && UNREAD_GROWTH_ALLOWED_KB=$((UNREAD_GROWTH_ALLOWED_KB * 3))
METRICS_ALLOWED_MS=1000
from=$(date -d "-4160 days" +%F) to=$(date +%F)
# How long one such report takes on this machine and build (under
# ThreadSanitizer many times longer): a stop may wait for the one under way.
report_ms=$(python3 - "/api/v1/usage?from=$from&to=$to&by=hour" <<'PY'
import http.client, sys, time
started = time.monotonic()
c = http.client.HTTPConnection("127.0.0.1", 55580, timeout=120)
c.request("GET", sys.argv[1])
r = c.getresponse()
r.read()
print(int((time.monotonic() - started) * 1000) if r.status == 200 else "none")
PY
)
echo "one report alone: $report_ms ms"
hwm_before=$(hwm_kb)
timeout $((UNREAD_SECONDS + 20)) python3 "$HERE/hostile_clients.py" unread 127.0.0.1 55580 $UNREAD_SECONDS 32 \
  "/api/v1/usage?from=$from&to=$to&by=hour" > "$WORK/unread.out" 2>&1 &
unread=$!
sleep 3
python3 - > "$WORK/metrics.out" <<'PY'
import http.client, time
slowest = 0.0
for _ in range(5):
    started = time.monotonic()
    try:
        c = http.client.HTTPConnection("127.0.0.1", 55580, timeout=10)
        c.request("GET", "/metrics")
        c.getresponse().read()
    except OSError:
        pass  # counts as the time it took
    slowest = max(slowest, time.monotonic() - started)
    time.sleep(1)
print("slowest %d ms" % (slowest * 1000))
PY
wait $unread
hwm_after=$(hwm_kb)
echo "$(cat "$WORK/unread.out"); memory high-water mark $hwm_before kB before, $hwm_after kB after"
echo "metrics meanwhile: $(cat "$WORK/metrics.out")"
check unread_clients_connected grep -q '^unread: sent 32 of 32' "$WORK/unread.out"
check unread_answers_bounded [ $((hwm_after - hwm_before)) -le $UNREAD_GROWTH_ALLOWED_KB ]
check metrics_not_held_up [ "$(slowest_ms "$WORK/metrics.out")" -le $METRICS_ALLOWED_MS ]

# A stop while reports still wait: the ones not begun are answered busy, so
# the server ends about one report's time later, not after making each of
# them (minutes with a long history, past a service manager's stop time-out).
case $report_ms in
  *[!0-9]*|'') STOP_ALLOWED_SECONDS=10 ;;
  *) STOP_ALLOWED_SECONDS=$((2 * report_ms / 1000 + 5)) ;;
esac
timeout 60 python3 "$HERE/hostile_clients.py" unread 127.0.0.1 55580 30 32 \
  "/api/v1/usage?from=$from&to=$to&by=hour" > /dev/null 2>&1 &
late=$!
sleep 3
stop_started=$SECONDS
kill -TERM "$SERVER_PID"
while kill -0 "$SERVER_PID" 2>/dev/null && [ $((SECONDS - stop_started)) -le $STOP_ALLOWED_SECONDS ]; do sleep 0.2; done
echo "stop with 32 reports asked for: $((SECONDS - stop_started)) s (allowed $STOP_ALLOWED_SECONDS s)"
check one_report_answered [ "$report_ms" != none ]
server_gone() { ! kill -0 "$SERVER_PID" 2>/dev/null; }
check stopped_with_reports_waiting server_gone
kill -KILL "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null; SERVER_PID=
kill "$late" 2>/dev/null; wait "$late" 2>/dev/null

[ "$FAILURES" = 0 ] || { echo "---- server log:"; cat "$WORK/server.log"; cat "$WORK/attacked.out"; }
finish
