#!/bin/bash
# The shipped alert rules pass promtool's checks and its unit tests, and the
# dashboard is JSON whose every panel has a query.
# Usage: rules_test.sh SOURCE_DIR
set -u
SRC=$1
FAILURES=0
check() { if "${@:2}" > /tmp/trv-rules-test.$$ 2>&1; then echo "ok   $1"; else echo "FAIL $1"; cat /tmp/trv-rules-test.$$; FAILURES=$((FAILURES + 1)); fi; rm -f /tmp/trv-rules-test.$$; }
command -v promtool >/dev/null || { echo "promtool is needed (Debian package prometheus)"; exit 1; }
check check_rules promtool check rules "$SRC/packaging/prometheus/trvlicman-alerts.yml"
check test_rules promtool test rules "$SRC/tests/prometheus/alerts_test.yml"
check dashboard_panels python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
assert d["panels"], "no panels"
for p in d["panels"]:
    assert p["targets"] and all(t["expr"] for t in p["targets"]), p["title"]' "$SRC/packaging/prometheus/trvlicman-dashboard.json"
[ "$FAILURES" = 0 ]
