#!/bin/bash
# Real clients of the HTTPS page in the test namespaces, from host B:
# testssl.sh rates its protocols, ciphers and known vulnerabilities (a
# finding at MEDIUM or above fails), and a headless Chromium whose NSS
# database trusts only the made certificate shows the page with its table.
# Usage: https_clients_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$1" "$2"
source "$(dirname "$0")/../support/second_host.sh"
source "$(dirname "$0")/https_lib.sh"
require_test_netns
export LC_ALL=C.UTF-8
command -v testssl >/dev/null && command -v certutil >/dev/null && command -v chromium >/dev/null ||
  { echo "testssl (testssl.sh), certutil (libnss3-tools) and chromium are needed"; exit 1; }

start_https_page "https://$HOST_A:55580" "https://$HOST_A:55580/"
ip netns exec "$TRV_NETNS_B" "$WORKSTATION" join "Büro 3" "$HOST_A" > "$WORK/join.out" 2>&1 &
joiner=$!
wait_for_text "$WORK/join.out" "Joined the license server" 15 || { echo "FAIL: the workstation did not join"; exit 1; }

# The browser: its own NSS database, trusting the made certificate as a
# server's (P) and nothing else.
mkdir "$WORK/nss" && certutil -N -d "sql:$WORK/nss" --empty-password
certutil -A -d "sql:$WORK/nss" -n trvlicman -t "P,," -i "$WORK/etc/web-tls.crt"
mkdir -p "$WORK/home/.pki" && ln -s "$WORK/nss" "$WORK/home/.pki/nssdb"
browse() {
  on_host_b env HOME="$WORK/home" timeout 60 chromium --headless=new --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$WORK/chromium" --dump-dom "$1" 2> "$WORK/chromium.err"
}
started=$SECONDS
browse "https://admin:$TOKEN@$HOST_A:55580/" > "$WORK/dom.html"
check browser_trusts_the_made_certificate grep -q '<table id="workstations">' "$WORK/dom.html"
check browser_shows_the_row grep -q 'Büro 3' "$WORK/dom.html"
# The same browser without that trust gets no page.
rm "$WORK/home/.pki/nssdb" && mkdir "$WORK/home/.pki/nssdb" && certutil -N -d "sql:$WORK/home/.pki/nssdb" --empty-password
rm -rf "$WORK/chromium"
browse "https://admin:$TOKEN@$HOST_A:55580/" > "$WORK/dom-untrusted.html"
check browser_without_trust_no_page bash -c "! grep -q '<table id=\"workstations\">' '$WORK/dom-untrusted.html'"
echo "browser: $((SECONDS - started)) s"

# testssl.sh: protocols, cipher categories, vulnerabilities; no DNS.
started=$SECONDS
on_host_b timeout 600 testssl --quiet --color 0 --warnings off --nodns none --protocols --std --vulnerable \
  --severity MEDIUM --jsonfile "$WORK/testssl.json" "$HOST_A:55580" > "$WORK/testssl.out" 2>&1
echo "testssl.sh: $((SECONDS - started)) s"
python3 - "$WORK/testssl.json" > "$WORK/findings" <<'PY'
import json, sys
for f in json.load(open(sys.argv[1])):
    if f.get("severity") in ("MEDIUM", "HIGH", "CRITICAL"):
        print(f["severity"], f["id"], f.get("finding", ""))
PY
check testssl_ran [ -s "$WORK/testssl.json" ]
check testssl_nothing_medium_or_above [ ! -s "$WORK/findings" ]
check testssl_no_tls_below_1_2 bash -c "grep -E '^ (SSLv2|SSLv3|TLS 1 |TLS 1.1)' '$WORK/testssl.out' | grep -qv 'not offered' && exit 1 || exit 0"
check testssl_tls_1_3_offered grep -qE '^ TLS 1.3 +offered' "$WORK/testssl.out"
[ -s "$WORK/findings" ] && cat "$WORK/findings"
kill $joiner 2>/dev/null; wait $joiner 2>/dev/null
[ "$FAILURES" = 0 ] || { echo "---- server log:"; cat "$WORK/server.log"; echo "---- testssl:"; cat "$WORK/testssl.out"; echo "---- chromium:"; tail -5 "$WORK/chromium.err"; }
finish
