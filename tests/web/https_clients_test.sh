#!/bin/bash
# Real clients of the HTTPS page in the test namespaces, from host B:
# testssl.sh rates its protocols, ciphers and known vulnerabilities (a
# finding at MEDIUM or above fails; client renegotiation is probed exactly),
# and a headless Chromium whose NSS database trusts only the made certificate
# shows the page with its table.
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

# testssl.sh's verdict on client-initiated renegotiation is openssl s_client's
# exit status, 0 both for a server that renegotiates and for one that ends
# the connection with close_notify, as this one does. Only its first try
# tells them apart, by reading the close before s_client's input ends: a race
# a busy machine loses. So that one verdict comes from an exact probe: a
# second ServerHello on the connection is a renegotiation done. The probe is
# first shown to see one, on a server that allows them.
renegotiation() {  # HOST:PORT -> renegotiated | refused | unanswered
  (echo R; sleep 3) | on_host_b timeout 20 openssl s_client -tls1_2 -state -connect "$1" \
    > "$WORK/renegotiation.out" 2> "$WORK/renegotiation.err"
  local hellos; hellos=$(grep -c 'read server hello' "$WORK/renegotiation.err")
  if [ "$hellos" -ge 2 ]; then echo renegotiated
  elif [ "$hellos" = 1 ] && grep -q '^RENEGOTIATING' "$WORK/renegotiation.err" &&
       grep -qE '^closed|alert read' "$WORK/renegotiation.out" "$WORK/renegotiation.err"; then echo refused
  else echo unanswered
  fi
}
openssl s_server -accept "$HOST_A:55581" -cert "$WORK/etc/web-tls.crt" -key "$WORK/etc/web-tls.key" \
  -tls1_2 -client_renegotiation -www > "$WORK/s_server.log" 2>&1 &
renegotiating_server=$!
sleep 1
check renegotiation_probe_sees_one_done [ "$(renegotiation "$HOST_A:55581")" = renegotiated ]
kill $renegotiating_server; wait $renegotiating_server 2>/dev/null
page_renegotiation=$(renegotiation "$HOST_A:55580")
check page_refuses_client_renegotiation [ "$page_renegotiation" = refused ]
python3 - "$WORK/testssl.json" "$page_renegotiation" > "$WORK/findings" <<'PY'
import json, sys
for f in json.load(open(sys.argv[1])):
    if f.get("severity") in ("MEDIUM", "HIGH", "CRITICAL"):
        if f["id"] == "secure_client_renego" and sys.argv[2] == "refused":
            print("testssl.sh's", f["severity"], "on client renegotiation overruled: the probe saw it refused",
                  file=sys.stderr)
            continue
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
