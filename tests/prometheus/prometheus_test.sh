#!/bin/bash
# A real Prometheus with the shipped rules scrapes the real server (seats 2)
# in the test namespace: with both seats taken the seats alert is pending,
# every query of the dashboard is accepted and returns data, and once the
# server is stopped the down alert is pending. Prometheus listens on this
# namespace's loopback and keeps its data in the test's folder.
# Usage: prometheus_test.sh TOOL SERVER SOURCE_DIR
source "$(dirname "$0")/../workstation/lib.sh" "$1" "$2"
SRC=$3
export LC_ALL=C.UTF-8
command -v prometheus >/dev/null || { echo "prometheus is needed (Debian package prometheus)"; exit 1; }
PROM=http://127.0.0.1:9090
PROM_PID=
JOIN_PIDS=()
stop_rest() {
  for pid in "${JOIN_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  [ -n "$PROM_PID" ] && kill -TERM "$PROM_PID" 2>/dev/null && wait "$PROM_PID" 2>/dev/null
}
trap 'stop_rest; cleanup' EXIT
fail() { echo "FAIL $1"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok   $1"; }
began=$SECONDS

export TRVLICMAN_CONFIG=$WORK/trvlicman.conf
printf 'seats = 2\nweb-listen = 127.0.0.1:55580\n' > "$TRVLICMAN_CONFIG"
cat > "$WORK/prometheus.yml" <<CONFIG
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $SRC/packaging/prometheus/trvlicman-alerts.yml
scrape_configs:
  - job_name: trvlicman
    static_configs:
      - targets: ['127.0.0.1:55580']
CONFIG
prometheus --config.file="$WORK/prometheus.yml" --storage.tsdb.path="$WORK/tsdb" \
  --web.listen-address=127.0.0.1:9090 --log.level=warn > "$WORK/prometheus.log" 2>&1 &
PROM_PID=$!
for _ in $(seq 1 100); do curl -sf "$PROM/-/ready" >/dev/null && break; sleep 0.1; done
curl -sf "$PROM/-/ready" >/dev/null || { echo "FAIL: Prometheus did not start"; cat "$WORK/prometheus.log"; exit 1; }

# The state of an alert in Prometheus's alerts API ("none" when it is not there).
alert_state() {
  curl -s "$PROM/api/v1/alerts" | python3 -c 'import json, sys
alerts = [a["state"] for a in json.load(sys.stdin)["data"]["alerts"] if a["labels"]["alertname"] == sys.argv[1]]
print(alerts[0] if alerts else "none")' "$1"
}
wait_alert() {  # wait_alert NAME STATE SECONDS
  local deadline=$((SECONDS + $3))
  until [ "$(alert_state "$1")" = "$2" ]; do [ $SECONDS -ge "$deadline" ] && return 1; sleep 0.5; done
}

start_server
for name in w1 w2; do
  "$WORKSTATION" join "$name" 127.0.0.1 > "$WORK/$name.out" 2>&1 &
  JOIN_PIDS+=($!)
  wait_for_text "$WORK/$name.out" "Joined the license server" || { echo "FAIL: $name did not join"; exit 1; }
done
wait_alert TrvlicmanAllSeatsTaken pending 20 && pass seats_alert_pending ||
  { fail "seats_alert_pending: $(alert_state TrvlicmanAllSeatsTaken)"; curl -s "$PROM/api/v1/alerts"; }
[ "$(alert_state TrvlicmanDown)" = none ] && pass no_down_alert_while_up || fail no_down_alert_while_up

# Each query of the dashboard, with its variables as Grafana fills them in.
python3 - "$SRC/packaging/prometheus/trvlicman-dashboard.json" "$PROM" <<'PY' || FAILURES=$((FAILURES + 1))
import json, sys, urllib.parse, urllib.request
dashboard, prom = json.load(open(sys.argv[1])), sys.argv[2]
failed = 0
for panel in dashboard["panels"]:
    for target in panel["targets"]:
        expr = target["expr"].replace("$__rate_interval", "1m").replace("$instance", ".*")
        url = prom + "/api/v1/query?" + urllib.parse.urlencode({"query": expr})
        try:
            answer = json.load(urllib.request.urlopen(url, timeout=10))
        except Exception as error:  # 400: not accepted
            answer = {"status": "error", "error": str(error)}
        ok = answer["status"] == "success" and answer["data"]["result"]
        print(("ok   " if ok else "FAIL ") + "dashboard query of \"%s\": %s" % (panel["title"], expr))
        if not ok:
            print("     ", answer)
            failed += 1
sys.exit(1 if failed else 0)
PY

stop_server
wait_alert TrvlicmanDown pending 20 && pass down_alert_pending ||
  { fail "down_alert_pending: $(alert_state TrvlicmanDown)"; curl -s "$PROM/api/v1/alerts"; }
echo "took $((SECONDS - began)) s"
finish
