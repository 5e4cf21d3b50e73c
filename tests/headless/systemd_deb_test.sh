#!/bin/bash
# The Debian package as a new user meets it, on a real systemd: this machine's
# systemd booted as PID 1 of private namespaces on an overlay of / (see
# tests/support/systemd_boot.sh), with a network namespace of its own whose
# only link is a veth pair to a workstations' namespace made here. apt
# installs, enables and starts the service; it runs as a dynamic user, admits
# 1,100 workstations joining at once, shows its table to an unprivileged user,
# logs a Windows-1252 name in UTF-8, keeps its settings file as a conffile,
# serves its status page over HTTPS on the LAN address with the certificate
# postinst made and a token from root's file (both handed over by systemd),
# keeps that certificate over a reinstall,
# stops with success, is restarted after
# kill -9, stands by for another server and takes over from it (where the
# server has --standby), keeps a usage history across restarts and kill -9
# that root's --report shows whole (and an unprivileged user's fails to read),
# apt remove keeps the history for a reinstall, and apt purge leaves nothing
# behind.
# Skipped (77) without TRV_DIST_DIR (only ./test's package stage sets it) and
# where the machine cannot boot a systemd this way.
# Usage: systemd_deb_test.sh SOURCE_DIR
set -u
[ -n "${TRV_DIST_DIR:-}" ] || { echo "TRV_DIST_DIR is not set (no package stage): skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -nE 's/^project\(trvlicman VERSION ([0-9.]+).*/\1/p' "$1/CMakeLists.txt")
deb_name=trvlicman-server_${version}_amd64.deb
deb=$TRV_DIST_DIR/$deb_name
[ -f "$deb" ] || { echo "FAIL: $deb is missing"; exit 1; }
source "$here/../support/systemd_boot.sh"

SYSTEM_NS=trv-sd-$$     # the booted system's network
LAN_NS=trv-sdlan-$$     # the workstations' network
SYSTEM_IP=10.78.0.1
LAN_IP=10.78.0.2
ROOT=$(mktemp -d /tmp/trv-systemd-deb.XXXXXX)
FAILURES=0
LAN_PIDS=()

cleanup() {
  local pid
  for pid in "${LAN_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  sd_shutdown
  for ns in "$SYSTEM_NS" "$LAN_NS"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  rm -rf "$ROOT"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

check() {  # check NAME CONDITION_COMMAND...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; FAILURES=$((FAILURES + 1)); fi
}
# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds; bounded.
wait_until() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $deadline ] && return 1; sleep 0.5; done
}
on_lan() { ip netns exec "$LAN_NS" "$@"; }  # not for background jobs: $! would be the subshell
unit_value() { sd_run systemctl show -p "$1" --value trvlicman.service; }
journal() { sd_run journalctl -u trvlicman.service -o cat --no-pager; }
# The usage history: with DynamicUser=yes systemd keeps the StateDirectory in
# /var/lib/private (root's alone) and links /var/lib/trvlicman to it.
HISTORY=/var/lib/private/trvlicman
history_lines() { sd_run sh -c "cat $HISTORY/*.log"; }
# in_history COUNT NAME: the history holds COUNT joins of NAME, synced.
in_history() { [ "$(history_lines | awk -F'\t' -v n="$2" '$1 == "J" && $5 == n' | wc -l)" = "$1" ]; }
# report [setpriv OPTIONS] -- OPTIONS...: trvlicman-headless --report in the
# booted system, as root or, with setpriv's options, another user. It reads
# the own folder first; the booted system is a copy of this machine, where
# root's (~/.local/state/trvlicman) may hold the history of servers that
# other tests ran by hand. A new machine has none.
report() {
  local as=()
  while [ "$1" != -- ]; do as+=("$1"); shift; done
  shift
  sd_run env XDG_STATE_HOME=/nonexistent ${as[@]:+setpriv "${as[@]}"} trvlicman-headless --report "$@"
}
# join_as TAG NAME: a workstation joins as NAME and stays joined; its pid in
# $joined, its output in $ROOT/join-TAG.out.
join_as() {
  : > "$ROOT/join-$1.out"
  ip netns exec "$LAN_NS" "$WORKSTATION" join "$2" $SYSTEM_IP > "$ROOT/join-$1.out" 2>&1 &
  joined=$!
  LAN_PIDS+=($joined)
  wait_until 15 grep -q "Joined the license server" "$ROOT/join-$1.out" || cat "$ROOT/join-$1.out"
}

# The workstations' programs, taken out of the package.
dpkg-deb -x "$deb" "$ROOT/x" || { echo "FAIL: dpkg-deb -x"; exit 1; }
WORKSTATION=$ROOT/x/usr/bin/trv-workstation
LAN_SERVER=$ROOT/x/usr/sbin/trvlicman-headless

# Two hosts on one private link and nothing else: no default route, only
# the limited broadcast over the link, which discovery needs.
ip netns add "$SYSTEM_NS" && ip netns add "$LAN_NS" || { echo "FAIL: cannot make network namespaces"; exit 1; }
ip -n "$SYSTEM_NS" link set lo up && ip -n "$LAN_NS" link set lo up &&
  ip -n "$SYSTEM_NS" link add lan0 type veth peer name lan0 netns "$LAN_NS" &&
  ip -n "$SYSTEM_NS" addr add $SYSTEM_IP/24 dev lan0 && ip -n "$LAN_NS" addr add $LAN_IP/24 dev lan0 &&
  ip -n "$SYSTEM_NS" link set lan0 up && ip -n "$LAN_NS" link set lan0 up &&
  ip -n "$SYSTEM_NS" route add 255.255.255.255/32 dev lan0 &&
  ip -n "$LAN_NS" route add 255.255.255.255/32 dev lan0 || { echo "FAIL: cannot set up the link"; exit 1; }
link_up() { ip -n "$1" -o link show lan0 | grep -q 'state UP'; }
wait_until 10 link_up "$SYSTEM_NS" && wait_until 10 link_up "$LAN_NS" || { echo "FAIL: the link did not come up"; exit 1; }

echo "     booting systemd ..."
sd_boot "$SYSTEM_NS" "$ROOT/system"
case $? in
  0) echo "     booted: $(sd_run systemctl is-system-running)" ;;
  77) echo "this machine cannot boot a systemd in namespaces ($SD_SKIP): skipped"; exit 77 ;;
  *) echo "FAIL boot: $SD_ERROR"; exit 1 ;;
esac

# apt install of the local file: starts the service, needs nothing from the
# network (there is none).
install -m 644 "$deb" "/proc/$SD_PID/root/tmp/$deb_name"
install_out=$(SD_TIMEOUT=180 sd_run sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt install -y ./$deb_name" 2>&1)
install_rc=$?
check apt_install [ $install_rc = 0 ]
[ $install_rc = 0 ] || echo "$install_out"
first_day=$(sd_run date +%F)  # of the history's first joins, for --report --from
check enabled [ "$(sd_run systemctl is-enabled trvlicman.service)" = enabled ]
# postinst made the page's certificate beside the token, the key root's alone.
check certificate_made [ "$(sd_run stat -c '%U %a' /etc/trvlicman/web-tls.crt /etc/trvlicman/web-tls.key 2>&1)" = "root 644
root 600" ]
fingerprint() { sd_run openssl x509 -in /etc/trvlicman/web-tls.crt -noout -fingerprint -sha256 2>/dev/null | sed 's/.*=//'; }
made_fingerprint=$(fingerprint)
check started [ "$(sd_run systemctl is-active trvlicman.service)" = active ]
main_pid=$(unit_value MainPID)
uid=$(sd_run awk '/^Uid:/ { print $2 }' "/proc/$main_pid/status" 2>/dev/null)
echo "     the service runs as uid ${uid:-none} (pid $main_pid)"
# systemd's dynamic users are 61184-65519 and in no passwd file.
check dynamic_user awk -v u="${uid:-0}" 'BEGIN { exit !(u >= 61184 && u <= 65519) }'
check not_in_passwd [ -z "$(sd_run awk -F: -v u="${uid:-0}" '$3 == u' /etc/passwd)" ]
echo "     $(sd_run grep 'open files' "/proc/$main_pid/limits"); TasksMax=$(unit_value TasksMax)"
discovered() { on_lan "$WORKSTATION" discover 2>&1 | grep -qx "  $1"; }
check discovery_answered wait_until 10 discovered $SYSTEM_IP

# 1,100 workstations join at once and are all joined at the same time (the
# descriptor limit systemd gives by default would stop them near 1,020).
ip netns exec "$LAN_NS" bash -c "ulimit -n 4096 && exec python3 '$here/join_and_keep.py' $SYSTEM_IP 1100 150 240" \
  </dev/null > "$ROOT/storm.out" 2>&1 &
storm=$!
LAN_PIDS+=($storm)
wait_until 180 grep -q '^admitted=' "$ROOT/storm.out"
echo "     storm: $(cat "$ROOT/storm.out")"
check storm_1100_admitted grep -qx 'admitted=1100 refused=0 closed=0 silent=0' "$ROOT/storm.out"
# --status from an unprivileged user shows them all.
status_of_nobody() { sd_run setpriv --reuid=65534 --regid=65534 --clear-groups trvlicman-headless --status 2>&1; }
all_listed() { status_of_nobody > "$ROOT/status.out" && grep -qx "Connected workstations: 1100" "$ROOT/status.out"; }
check status_unprivileged_shows_1100 wait_until 30 all_listed
echo "     status: $(head -n 2 "$ROOT/status.out" | tr '\n' ' ')... $(tail -n 1 "$ROOT/status.out")"
check status_lists_storm grep -q "STORM01099  ($LAN_IP)" "$ROOT/status.out"
kill "$storm" 2>/dev/null; wait "$storm" 2>/dev/null

# A name in Windows-1252 on the wire, UTF-8 in the journal.
ip netns exec "$LAN_NS" "$WORKSTATION" join "Büro 3" $SYSTEM_IP > "$ROOT/join.out" 2>&1 &
joined=$!
LAN_PIDS+=($joined)
wait_until 15 grep -q "Joined the license server" "$ROOT/join.out"
logged_utf8() { journal | grep -q "Büro 3"; }
check journal_name_utf8 wait_until 10 logged_utf8
kill -TERM "$joined"; wait "$joined" 2>/dev/null

# The settings file is the administrator's: dpkg keeps their changes.
check settings_is_conffile grep -qx ' /etc/trvlicman/trvlicman.conf [0-9a-f]*' \
  <<<"$(sd_run dpkg-query -W -f '${Conffiles}\n' trvlicman-server)"

# The status page on the LAN address, with the token in root's own file that
# the unit hands over as a credential: from the workstations' network 401
# without the token, 200 and the status JSON with it; loopback needs none.
token=$(head -c 24 /dev/urandom | base64 | tr '+/' '-_')
sd_run sh -c "umask 077 && printf '%s\n' '$token' > /etc/trvlicman/web-token && \
  printf 'web-listen = https://$SYSTEM_IP:55580 127.0.0.1:55580\nweb-token-file = /etc/trvlicman/web-token\n' >> /etc/trvlicman/trvlicman.conf"
check token_file_roots_0600 [ "$(sd_run stat -c '%U %a' /etc/trvlicman/web-token)" = "root 600" ]
# Two workstations are joined when it restarts (for the usage history).
join_as b7 "Büro 7"; before_restart=($joined)
join_as h1 HIST-1; before_restart+=($joined)
sd_run systemctl restart trvlicman.service
kill -TERM "${before_restart[@]}"; wait "${before_restart[@]}" 2>/dev/null
page_up() { journal | grep -qF "Status page on https://$SYSTEM_IP:55580/"; }
check page_on_lan_address wait_until 15 page_up
page_up || { journal | tail -n 5; sd_run systemctl show -p LoadCredential -p SetCredential trvlicman.service;
  sd_run ls -la /etc/trvlicman "/run/credentials/trvlicman.service"; }
GET="python3 $here/../web/http_request.py"
# Over HTTPS, trusting the made certificate only; the output as http_request.py writes it.
cp "/proc/$SD_PID/root/etc/trvlicman/web-tls.crt" "$ROOT/web-tls.crt"
lan_https() {  # lan_https OUT CURL_ARGS...
  local out=$1; shift
  on_lan curl -s -o "$out.body" -w '%{http_code}\n\n' --max-time 10 --cacert "$ROOT/web-tls.crt" "$@" > "$out"
  cat "$out.body" >> "$out" 2>/dev/null
}
lan_https "$ROOT/page-none.out" "https://$SYSTEM_IP:55580/api/v1/status"
lan_https "$ROOT/page-token.out" -H "Authorization: Bearer $token" "https://$SYSTEM_IP:55580/api/v1/status"
journal | grep -qF "SHA-256 fingerprint $made_fingerprint," && echo "ok   page_fingerprint_logged" ||
  { echo "FAIL page_fingerprint_logged"; FAILURES=$((FAILURES + 1)); }
check page_without_token_401 [ "$(head -n 1 "$ROOT/page-none.out")" = 401 ]
check page_with_token_200 [ "$(head -n 1 "$ROOT/page-token.out")" = 200 ]
# The body after the headers: JSON of this server, serving.
status_json() { sed '1,/^$/d' "$1" | python3 -c 'import json, sys; d = json.load(sys.stdin); sys.exit(not (d["state"] == "serving" and isinstance(d["connected"], int)))'; }
check page_status_json status_json "$ROOT/page-token.out"
page_on_loopback() { sd_run python3 - <"$here/../web/http_request.py" GET http://127.0.0.1:55580/api/v1/status > "$ROOT/page-loopback.out" 2>&1; }
page_on_loopback
check page_loopback_without_token_200 [ "$(head -n 1 "$ROOT/page-loopback.out")" = 200 ]
check page_loopback_status_json status_json "$ROOT/page-loopback.out"
[ "$(head -n 1 "$ROOT/page-token.out")" = 200 ] && [ "$(head -n 1 "$ROOT/page-loopback.out")" = 200 ] ||
  { head -n 3 "$ROOT/page-none.out" "$ROOT/page-token.out" "$ROOT/page-loopback.out"; }
# A made certificate that expired is made again before the next start, and served.
python3 "$here/../web/make_cert.py" "$ROOT/old.crt" "$ROOT/old.key" old.example -800 -1
sd_run sh -c "cat > /etc/trvlicman/web-tls.crt" < "$ROOT/old.crt"
sd_run sh -c "umask 077 && cat > /etc/trvlicman/web-tls.key" < "$ROOT/old.key"
old_fingerprint=$(fingerprint)
sd_run systemctl restart trvlicman.service
made_fingerprint=$(fingerprint)
served_new() { journal | grep -qF "SHA-256 fingerprint $made_fingerprint,"; }
check expired_made_again_and_served bash -c "[ '$made_fingerprint' != '$old_fingerprint' ]" 
wait_until 15 served_new && echo "ok   expired_made_again_served" ||
  { echo "FAIL expired_made_again_served"; FAILURES=$((FAILURES + 1)); journal | tail -n 5; }
sd_run rm -f /etc/trvlicman/web-token

# systemctl stop ends the service with success.
sd_run systemctl stop trvlicman.service
check stop_result_success [ "$(unit_value Result)" = success ]
check stop_inactive [ "$(sd_run systemctl is-active trvlicman.service)" = inactive ]

# kill -9: systemd starts it again (RestartSec=5). Two workstations are
# joined then, one by a name it had before; their joins are on disk first
# (synced once a second).
sd_run systemctl start trvlicman.service
join_as b7-again "Büro 7"; at_kill=($joined)
join_as h2 HIST-2; at_kill+=($joined)
synced_before_kill() { in_history 2 "Büro 7" && in_history 1 HIST-2; }
check history_synced_before_kill wait_until 10 synced_before_kill
killed_pid=$(unit_value MainPID)
killed_at=$(sd_run date +%s)
sd_run kill -9 "$killed_pid"
kill -TERM "${at_kill[@]}"; wait "${at_kill[@]}" 2>/dev/null
restarted() { local pid; pid=$(unit_value MainPID); [ "$pid" != 0 ] && [ "$pid" != "$killed_pid" ] && [ "$(sd_run systemctl is-active trvlicman.service)" = active ]; }
check restarted_after_kill_9 wait_until 30 restarted
check restart_counted [ "$(unit_value NRestarts)" -ge 1 ]

# The usage history, where DynamicUser puts it: root's /var/lib/private.
check history_under_private_0700 [ "$(sd_run stat -c '%U %a' /var/lib/private)" = "root 700" ]
check history_folder_linked [ "$(sd_run readlink /var/lib/trvlicman)" = private/trvlicman ]
# The start after kill -9 closed the two sessions open at the kill as
# "server stop"; no start or stop ever finds a session left open.
closed_at_starts() {
  history_lines | awk -F'\t' '
    $1 == "J" || $1 == "C" { open[$3] = 1; run = 0; next }
    $1 == "L" { delete open[$3]; run = $4 == "stop" ? run + 1 : 0; next }
    $1 == "S" || $1 == "E" { for (id in open) left++; split("", open); if ($1 == "S") last = run; run = 0; next }
    { run = 0 }
    END { printf "closed_by_last_start=%d left_open=%d\n", last, left }' > "$ROOT/closed.out"
  grep -qx "closed_by_last_start=2 left_open=0" "$ROOT/closed.out"
}
check history_kill_9_sessions_closed_by_start wait_until 10 closed_at_starts
closed_at_starts || { cat "$ROOT/closed.out"; history_lines | grep -v '^[JL]' | tail -n 12; }

# Root's --report shows all of it: every name, with its sessions; the
# sessions cut by kill -9 end before it. By day: 1,100 + 5 joins, 1,104
# workstations.
today=$(sd_run date +%F)
report -- --workstations --from "$first_day" --to "$today" > "$ROOT/report-ws.csv" 2> "$ROOT/report-ws.err"
check report_root_ok [ $? = 0 -a ! -s "$ROOT/report-ws.err" ]
field() { awk -F, -v n="$2" -v f="$3" '$1 == n { print $f }' "$1"; }  # field CSV NAME COLUMN
for row in "Büro 3:1" "Büro 7:2" "HIST-1:1" "HIST-2:1"; do
  name=${row%:*}
  check "report_sessions_${name// /_}_${row##*:}" [ "$(field "$ROOT/report-ws.csv" "$name" 3)" = "${row##*:}" ]
done
check report_1100_storm_rows [ "$(grep -cE '^STORM[0-9]{5},10\.78\.0\.2,1,' "$ROOT/report-ws.csv")" = 1100 ]
check report_1104_rows [ "$(($(wc -l < "$ROOT/report-ws.csv") - 1))" = 1104 ]
h2_seen=$(field "$ROOT/report-ws.csv" HIST-2 6)
ends_by_kill() { [ -n "$h2_seen" ] && [ "$(date -d "$h2_seen" +%s)" -le "$killed_at" ]; }
check report_killed_session_ends_by_kill ends_by_kill
grep -E '^(HIST|"?Büro)' "$ROOT/report-ws.csv" > "$ROOT/report-ws-ours.csv"
echo "     report (root): $(tr -d '\r' < "$ROOT/report-ws-ours.csv" | tr '\n' ' ')"
[ -s "$ROOT/report-ws-ours.csv" ] || { echo "---- the report:"; head -n 5 "$ROOT/report-ws.csv" "$ROOT/report-ws.err";
  sd_run ls -la $HISTORY; history_lines | grep -v '^[JL]' | tail -n 12; }
report -- --from "$first_day" --to "$today" > "$ROOT/report-day.csv" 2> "$ROOT/report-day.err"
check report_by_day_1105_joins [ "$(awk -F, 'NR > 1 { j += $4 } END { print j }' "$ROOT/report-day.csv")" = 1105 ]
[ "$first_day" = "$today" ] && check report_by_day_1104_workstations [ "$(awk -F, 'NR == 2 { print $5 }' "$ROOT/report-day.csv")" = 1104 ]
# Another user may not read it: --report says so and fails, rather than
# printing an empty report as if there were no history.
report --reuid=65534 --regid=65534 --clear-groups -- --workstations > "$ROOT/report-nobody.csv" 2> "$ROOT/report-nobody.err"
check report_unprivileged_fails [ $? = 1 -a ! -s "$ROOT/report-nobody.csv" ]
check report_unprivileged_says_why grep -qx "Cannot read the usage history in /var/lib/trvlicman: Permission denied" "$ROOT/report-nobody.err"
echo "     report (nobody): $(cat "$ROOT/report-nobody.err")"

# Standby and take-over: a server in the workstations' network serves first;
# the service stands by, opening nothing; when that server stops, the service
# takes over within 35 s.
if "$LAN_SERVER" --help 2>&1 | grep -q -- '--standby'; then
  sd_run systemctl stop trvlicman.service
  mkdir -m 700 "$ROOT/lan-run"
  ip netns exec "$LAN_NS" env XDG_RUNTIME_DIR="$ROOT/lan-run" XDG_STATE_HOME="$ROOT/lan-state" "$LAN_SERVER" > "$ROOT/lan-server.log" 2>&1 &
  lan_server=$!
  LAN_PIDS+=($lan_server)
  wait_until 15 grep -q "started: listening" "$ROOT/lan-server.log" || { echo "     the server in the workstations' network did not start:"; cat "$ROOT/lan-server.log"; }
  sd_run systemctl start trvlicman.service
  standing_by() { journal | grep -qF "Standing by: the server at $LAN_IP serves the network"; }
  check standby_logged wait_until 15 standing_by
  check standby_active [ "$(sd_run systemctl is-active trvlicman.service)" = active ]
  echo "     status text: $(unit_value StatusText)"
  check standby_status_text grep -q "$LAN_IP" <<<"$(unit_value StatusText)"
  check standby_opens_nothing [ -z "$(sd_run ss -Htuln 'sport = :55555')" ]
  only_lan_answers() {
    on_lan "$WORKSTATION" discover > "$ROOT/discover.out" 2>&1
    grep -qx "Found 1 license server:" "$ROOT/discover.out" && grep -qx "  $LAN_IP" "$ROOT/discover.out"
  }
  check standby_discovery_only_lan_server only_lan_answers
  only_lan_answers || cat "$ROOT/discover.out"
  kill -TERM "$lan_server"; wait "$lan_server" 2>/dev/null
  stopped_at=$SECONDS
  check takeover_discovery_within_35s wait_until ${TRV_TAKEOVER_WAIT:-35} discovered $SYSTEM_IP
  echo "     taken over after $((SECONDS - stopped_at)) s"
  took_over() { journal | grep -qF "Taking over from $LAN_IP"; }
  check takeover_logged took_over
  run_join() { on_lan timeout 15 "$WORKSTATION" check $SYSTEM_IP 2>&1 | grep -q "All steps passed"; }
  check takeover_admits wait_until 10 run_join
  took_over || { echo "---- the service's journal:"; journal | tail -n 15; echo "---- the other server's log:"; tail -n 5 "$ROOT/lan-server.log"; }
else
  echo "SKIP standby_and_takeover: this server has no --standby"
fi

# apt remove keeps the usage history; the reinstalled service's --report
# shows it as before.
remove_out=$(SD_TIMEOUT=120 sd_run env DEBIAN_FRONTEND=noninteractive apt remove -y trvlicman-server 2>&1)
remove_rc=$?
check apt_remove [ $remove_rc = 0 ]
[ $remove_rc = 0 ] || echo "$remove_out"
check removed_keeps_history [ -n "$(sd_run find $HISTORY -name '*.log')" ]
install_out=$(SD_TIMEOUT=180 sd_run sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt install -y ./$deb_name" 2>&1)
install_rc=$?
check apt_reinstall [ $install_rc = 0 ]
[ $install_rc = 0 ] || echo "$install_out"
check reinstall_keeps_certificate [ "$(fingerprint)" = "$made_fingerprint" -a -n "$made_fingerprint" ]
report -- --workstations --from "$first_day" --to "$(sd_run date +%F)" 2>&1 |
  grep -E '^(HIST|"?Büro)' > "$ROOT/report-reinstalled.csv"
as_before() { [ -s "$ROOT/report-ws-ours.csv" ] && cmp -s "$ROOT/report-ws-ours.csv" "$ROOT/report-reinstalled.csv"; }
check reinstalled_report_as_before as_before

# apt purge leaves nothing: no package, unit, process, file or folder, nor
# the usage history.
purge_out=$(SD_TIMEOUT=120 sd_run env DEBIAN_FRONTEND=noninteractive apt purge -y trvlicman-server 2>&1)
purge_rc=$?
check apt_purge [ $purge_rc = 0 ]
[ $purge_rc = 0 ] || echo "$purge_out"
check purged_package [ -z "$(sd_run dpkg-query -W -f '${db:Status-Status}' trvlicman-server 2>/dev/null)" ]
check purged_unit [ "$(unit_value LoadState)" = not-found ]
check purged_processes [ -z "$(sd_run pgrep -f trvlicman)" ]
check purged_history [ -z "$(sd_run ls -d $HISTORY /var/lib/trvlicman 2>/dev/null)" ]
check purged_certificate [ -z "$(sd_run ls -d /etc/trvlicman 2>/dev/null)" ]
# Among the booted system's own files (the overlay's upper layer, /run, /tmp).
[ "${uid:-0}" = 0 ] && uid=  # not a dynamic user: nothing to look for by owner
left=$(SD_TIMEOUT=60 sd_run find /run/trv-upper /run /tmp -xdev \( -iname '*trvlicman*' ${uid:+-o -uid $uid} \) \
       ! -path "/tmp/$deb_name" -print 2>&1)
check purged_files [ -z "$left" ]
[ -z "$left" ] || echo "$left"

[ "$FAILURES" = 0 ] || { echo "$FAILURES case(s) failed"; exit 1; }
exit 0
