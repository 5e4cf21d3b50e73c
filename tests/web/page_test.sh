#!/bin/bash
# The status page of the real server in the test namespaces: a real browser
# on host B opens it with the token while "Büro 3" and a workstation named
# <script>alert(1)</script> are joined (both rows there, the second as text,
# no script in the page; the usage charts hold today's and this hour's peak
# of 2), without the token B gets 401 and loopback 200,
# POST gets 405, the JSON matches the table, promtool accepts the metrics,
# the counters move with joins, each kind of leave and a refusal, and a
# port that is taken costs only that address.
# Usage: page_test.sh TOOL SERVER SCREENSHOT.png
source "$(dirname "$0")/../workstation/lib.sh" "$1" "$2"
source "$(dirname "$0")/../support/second_host.sh"
require_test_netns
SCREENSHOT=$3
HERE=$(dirname "$0")
RAW="python3 $HERE/../headless/raw_session.py"
GET="python3 $HERE/http_request.py"
export LC_ALL=C.UTF-8
PAGE=http://$HOST_A:55580
LOOP=http://127.0.0.1:55580
command -v chromium >/dev/null && command -v promtool >/dev/null || { echo "chromium and promtool are needed"; exit 1; }

check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; FAILURES=$((FAILURES + 1)); fi
}
status_of() { head -n1 "$1"; }
body_of() { sed '1,/^$/d' "$1"; }
metric() { body_of "$WORK/metrics" | awk -v name="$1" '$1 == name { print $2 }'; }
fetch_metrics() { on_host_b $GET GET "$PAGE/metrics" bearer "$TOKEN" > "$WORK/metrics"; }
# wait_metric NAME VALUE: the metric reaches VALUE within 40 s (a silence takes 30).
wait_metric() {
  local deadline=$((SECONDS + 40))
  while [ $SECONDS -lt $deadline ]; do fetch_metrics; [ "$(metric "$1")" = "$2" ] && return 0; sleep 0.2; done
  echo "$1 is $(metric "$1"), expected $2"; return 1
}

TOKEN=$(head -c 24 /dev/urandom | base64 | tr '+/' '-_')
printf '%s\n' "$TOKEN" > "$WORK/token"
chmod 600 "$WORK/token"
# A third address whose port is taken: a warning, and the rest serves.
python3 -c 'import socket,sys,time
s = socket.socket(socket.AF_INET6); s.bind(("::1", 55580)); s.listen(); print("taken", flush=True); time.sleep(300)' \
  > "$WORK/taken.out" 2>&1 &
taker=$!
wait_for_text "$WORK/taken.out" taken 10 || { echo "FAIL: could not take [::1]:55580"; cat "$WORK/taken.out"; exit 1; }
printf 'web-listen = %s:55580 127.0.0.1:55580 [::1]:55580\nweb-token-file = %s\n' "$HOST_A" "$WORK/token" > "$WORK/trvlicman.conf"
export TRVLICMAN_CONFIG=$WORK/trvlicman.conf
start_server
wait_for_text "$WORK/server.log" "Status page on http://$HOST_A:55580/ http://127.0.0.1:55580/" 10 \
  || { echo "FAIL: no status page"; cat "$WORK/server.log"; exit 1; }
check port_taken_warns grep -q "Status page: cannot listen on \[::1\]:55580: .*in use" "$WORK/server.log"
kill $taker

ip netns exec "$TRV_NETNS_B" "$WORKSTATION" join "Büro 3" "$HOST_A" > "$WORK/buero.out" 2>&1 &
buero=$!
ip netns exec "$TRV_NETNS_B" "$WORKSTATION" join "<script>alert(1)</script>" "$HOST_A" > "$WORK/script.out" 2>&1 &
script=$!
wait_for_text "$WORK/buero.out" "Joined the license server" 15 && wait_for_text "$WORK/script.out" "Joined the license server" 15 \
  || { echo "FAIL: the workstations did not join"; exit 1; }

# Who gets what.
on_host_b $GET GET "$PAGE/" > "$WORK/b-none"
on_host_b $GET GET "$PAGE/" bearer "wrong$TOKEN" > "$WORK/b-wrong"
on_host_b $GET GET "$PAGE/api/v1/status" bearer "$TOKEN" > "$WORK/b-bearer"
on_host_b $GET GET "$PAGE/api/v1/status" basic "$TOKEN" > "$WORK/b-basic"
$GET GET "$LOOP/" > "$WORK/loop"
$GET POST "$LOOP/" > "$WORK/post"
$GET HEAD "$LOOP/metrics" > "$WORK/head"
check b_without_token_401 [ "$(status_of "$WORK/b-none")" = 401 ]
check b_401_asks_for_credentials grep -q '^WWW-Authenticate: Basic realm="trvlicman"' "$WORK/b-none"
check b_401_says_nothing_more [ "$(body_of "$WORK/b-none")" = Unauthorized ]
check b_wrong_token_401 [ "$(status_of "$WORK/b-wrong")" = 401 ]
check b_bearer_200 [ "$(status_of "$WORK/b-bearer")" = 200 ]
check b_basic_200 [ "$(status_of "$WORK/b-basic")" = 200 ]
check loopback_without_token_200 [ "$(status_of "$WORK/loop")" = 200 ]
check post_405 [ "$(status_of "$WORK/post")" = 405 ]
check post_allows_get_and_head grep -q '^Allow: GET, HEAD' "$WORK/post"
check head_200_without_body [ "$(status_of "$WORK/head")" = 200 -a -z "$(body_of "$WORK/head")" ]

# The browser, as an administrator at B would open it (the token as the password).
browse() {
  on_host_b timeout 60 chromium --headless=new --no-sandbox --disable-gpu --no-first-run --user-data-dir="$WORK/chromium" \
    --window-size=1100,${WINDOW_HEIGHT:-560} --hide-scrollbars "$@" "http://admin:$TOKEN@$HOST_A:55580/?sort=name" 2> "$WORK/chromium.err"
}
echo "browser at ${SECONDS}s"
browse --dump-dom > "$WORK/dom.html"
check browser_sees_the_page grep -q '<table id="workstations">' "$WORK/dom.html"
# Rows as the DOM has them after parsing: the cells' text, and every element seen.
python3 - "$WORK/dom.html" > "$WORK/rows" <<'PY'
import html.parser, sys
class Rows(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.rows = []; self.cell = None; self.tags = set(); self.in_body = False
    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag == "tbody": self.in_body = True
        if tag == "tr" and self.in_body: self.rows.append([])
        if tag == "td" and self.in_body: self.cell = ""
    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None: self.rows[-1].append(self.cell); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
p = Rows(); p.feed(open(sys.argv[1], encoding="utf-8").read())
print("elements:", " ".join(sorted(p.tags)))
for row in p.rows: print("\t".join(row[:3]))
PY
check row_buero grep -qP '^Büro 3\t10\.77\.0\.2\t\d+$' "$WORK/rows"
check row_script_as_text grep -qP '^<script>alert\(1\)</script>\t10\.77\.0\.2\t\d+$' "$WORK/rows"
check no_script_element_in_the_dom bash -c "! grep -q '^elements:.* script' '$WORK/rows'"
# The charts as the browser built them: a column per day and per hour, each
# telling its figures under the pointer; the last (today, this hour) has both.
python3 - "$WORK/dom.html" "$(date +%F)" > "$WORK/charts" <<'PY'
import html.parser, sys
class Charts(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.chart = None; self.columns = {}; self.title = None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "svg" and a.get("class") == "chart": self.chart = a["id"]; self.columns[self.chart] = []
        if tag == "g" and a.get("class") == "period": self.columns[self.chart].append(["0", ""])
        if tag == "title" and self.chart and self.columns[self.chart]: self.title = ""
        if tag == "rect" and a.get("class") == "bar": self.columns[self.chart][-1][0] = a["data-peak"]
    def handle_endtag(self, tag):
        if tag == "title" and self.title is not None: self.columns[self.chart][-1][1] = self.title; self.title = None
        if tag == "svg": self.chart = None
    def handle_data(self, data):
        if self.title is not None: self.title += data
p = Charts(); p.feed(open(sys.argv[1], encoding="utf-8").read())
for chart, columns in sorted(p.columns.items()):
    print(chart, len(columns), columns[-1][0], columns[-1][1])
PY
today=$(date +%F)
check chart_days_90_today_2 grep -qP "^days 90 2 $today: at most 2 connected at once, first at \\d\\d:\\d\\d; 2 joins$" "$WORK/charts"
check chart_hours_48_now_2 grep -qP "^hours 48 2 $today \\d\\d:00.{1,3}\\d\\d:00: at most 2 connected at once" "$WORK/charts"
# JSON parses and lists what the table shows.
on_host_b $GET GET "$PAGE/api/v1/workstations" bearer "$TOKEN" > "$WORK/json"
body_of "$WORK/json" | python3 -c 'import json,sys
for w in json.load(sys.stdin)["workstations"]: print("%s\t%s\t%d" % (w["name"], w["address"], w["sessionId"]))' \
  | sort > "$WORK/json-rows"
check json_matches_the_table diff <(grep -v '^elements:' "$WORK/rows" | sort) "$WORK/json-rows"
body_of "$WORK/b-bearer" | python3 -c 'import json,sys; s=json.load(sys.stdin); assert s["state"]=="serving" and s["connected"]==2, s' \
  && echo "ok   status_json" || { echo "FAIL status_json"; FAILURES=$((FAILURES + 1)); }
WINDOW_HEIGHT=1010 browse --screenshot="$WORK/page.png" > /dev/null
check screenshot_taken [ -s "$WORK/page.png" ]
cp "$WORK/page.png" "$SCREENSHOT" 2>/dev/null && echo "saved $SCREENSHOT"

echo "counters at ${SECONDS}s"
# The metrics, and the counters against what happens.
fetch_metrics
body_of "$WORK/metrics" | promtool check metrics > "$WORK/promtool.out" 2>&1
check promtool_accepts_the_metrics [ $? = 0 ]
check joins_2 [ "$(metric trvlicman_joins_total)" = 2 ]
check connected_2 [ "$(metric trvlicman_connected_workstations)" = 2 ]
# One of each: a silent session (its 30 s run meanwhile), an exit, a
# connection closed without exit, a refusal.
ip netns exec "$TRV_NETNS_B" $RAW "$HOST_A" join-and-hold 45 > "$WORK/silent.out" 2>&1 &
silent=$!
ip netns exec "$TRV_NETNS_B" "$WORKSTATION" join LEAVER "$HOST_A" > "$WORK/leaver.out" 2>&1 &
leaver=$!
wait_for_text "$WORK/leaver.out" "Joined the license server" 15
kill $leaver; wait $leaver
check leave_exit wait_metric 'trvlicman_leaves_total{reason="exit"}' 1
on_host_b $RAW "$HOST_A" join-and-close > /dev/null
check leave_error wait_metric 'trvlicman_leaves_total{reason="error"}' 1
on_host_b $RAW "$HOST_A" wrong-version > /dev/null
check refused wait_metric trvlicman_refused_joins_total 1
check leave_silence wait_metric 'trvlicman_leaves_total{reason="silence"}' 1
check joins_5 [ "$(metric trvlicman_joins_total)" = 5 ]
check connected_2_again [ "$(metric trvlicman_connected_workstations)" = 2 ]
check not_served_0 [ "$(metric trvlicman_connections_not_served_total)" = 0 ]
kill $buero $script $silent 2>/dev/null
wait $buero $script 2>/dev/null
[ "$FAILURES" = 0 ] || { echo "---- server log:"; cat "$WORK/server.log"; echo "---- chromium:"; tail -5 "$WORK/chromium.err"; }
finish
