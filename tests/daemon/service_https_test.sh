#!/bin/bash
# The Windows service's page over HTTPS under Wine, in a fresh prefix of its
# own inside the test namespace: --make-certificate as the installers run
# it (made once, then kept), the server with a LAN https:// address and a
# loopback http:// one, and curl trusting only the made certificate; then
# the site's own certificate with a key others may read, and --web-settings
# with the site's own pair.
#   service_https_test.sh WINE_RUN SERVICE_EXE NETSH_RECORDER
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/second_host.sh"
. "$here/../../tools/lib/env.sh"
require_test_netns
WINE_RUN=$1 SERVICE=$2 NETSH_RECORDER=$3
WORKSTATION=${TRV_SOURCE_DIR:-$here/../..}/build/native/tools/workstation/trv-workstation
[ -x "$WORKSTATION" ] || { echo "the native build's trv-workstation is needed on host B (./test builds it): skipped"; exit 77; }

. "$here/../support/wine_checks.sh"
wine_work service-https
SERVER_PID=
end_prefix() {
  stop_b
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null
  "$(wine_server)" -k 2>/dev/null
  [ -n "${TRV_KEEP_WORK:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap end_prefix EXIT

# start_server: --foreground (the service's server, its events as lines)
# until its page's line, or its "No HTTPS" line and then its page's.
start_server() {
  "$WINE_RUN" "$EXE" --foreground >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  wait_for_text "$WORK/server.log" "Status page on" 60 >/dev/null
  LOG=$(tr -d '\r' <"$WORK/server.log")
}
stop_server() {
  # Wine gives Ctrl-C to no handler of a program without a console: ended here.
  kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null; SERVER_PID=
  local deadline=$((SECONDS + 15))
  while ss -tanH 'sport = :55555' | grep -q LISTEN && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
}
# page CURL-ARGUMENTS...: the HTTP status ("000" when there was no answer).
page() { curl -s -g -o "$WORK/page.out" -w '%{http_code}' --max-time 10 "$@"; }

mkdir -p "$WINEPREFIX"
"$WINE_RUN" wineboot.exe -i >"$WORK/wineboot.log" 2>&1
INSTDIR=$WINEPREFIX/drive_c/Program\ Files/Torvane\ License\ Manager
mkdir -p "$INSTDIR"
# The exe and the DLLs beside it, as the installers ship them.
cp "$SERVICE" "$(dirname "$SERVICE")"/*.dll "$INSTDIR/"
EXE='C:\Program Files\Torvane License Manager\trvlicman-service.exe'
DATA=$WINEPREFIX/drive_c/ProgramData/Torvane\ License\ Manager

# netsh's stand-in keeps the rules in a file; Wine's own netsh is a stub.
cp "$NETSH_RECORDER" "$WINEPREFIX/drive_c/windows/system32/netsh.exe"
export WINEDLLOVERRIDES="mscoree,mshtml=;netsh.exe=n" TRV_NETSH_FAIL=
export TRV_NETSH_LOG='C:\netsh.log' TRV_NETSH_RULES='C:\rules'

TOKEN=$(head -c 24 /dev/urandom | base64 | tr '+/' '-_')
printf '%s\r\n' "$TOKEN" >"$WINEPREFIX/drive_c/token.txt"
# Wine shows a file's mode bits as its ACL (0644: everyone may read it), and
# an ACL set on it later does not hold: the token is its owner's alone here.
chmod 600 "$WINEPREFIX/drive_c/token.txt"
mkdir -p "$DATA"
printf 'web-listen = https://10.77.0.1:55581 127.0.0.1:55580\r\nweb-token-file = C:\\token.txt\r\n' >"$DATA/trvlicman.conf"

echo "== --make-certificate, as the installers run it"
run_exe --make-certificate
check "--make-certificate: exit code" 0 "$STATUS"
check_has "--make-certificate: says it made one" "Made C:\\ProgramData\\Torvane License Manager\\web-tls.crt, SHA-256 fingerprint " "$OUT"
fingerprint=$(sed -nE 's/.*SHA-256 fingerprint ([0-9A-F:]+),.*/\1/p' <<<"$OUT")
CERT=$DATA/web-tls.crt
check "the fingerprint is the certificate's" "$fingerprint" \
  "$(openssl x509 -in "$CERT" -noout -fingerprint -sha256 2>&1 | sed 's/.*=//')"
check "ECDSA P-256" "prime256v1" "$(openssl x509 -in "$CERT" -noout -text 2>&1 | sed -nE 's/.*ASN1 OID: (.*)/\1/p')"
check_has "for this host's address" "IP Address:10.77.0.1" "$(openssl x509 -in "$CERT" -noout -ext subjectAltName 2>&1)"
not_before=$(date -d "$(openssl x509 -in "$CERT" -noout -startdate | cut -d= -f2)" +%s)
not_after=$(date -d "$(openssl x509 -in "$CERT" -noout -enddate | cut -d= -f2)" +%s)
check "valid for two years (730 days, an hour's grace before)" $((730 * 86400 + 3600)) $((not_after - not_before))
run_exe --make-certificate
check_has "--make-certificate again: kept" "Kept C:\\ProgramData\\Torvane License Manager\\web-tls.crt, SHA-256 fingerprint $fingerprint" "$OUT"

echo "== the page over HTTPS on the LAN address"
start_server
check_has "the page's line" "Status page on https://10.77.0.1:55581/ http://127.0.0.1:55580/" "$LOG"
check_has "the fingerprint at the start" "Status page HTTPS certificate: SHA-256 fingerprint $fingerprint" "$LOG"
check "with the token: status JSON" 200 \
  "$(page --cacert "$CERT" -H "Authorization: Bearer $TOKEN" https://10.77.0.1:55581/api/v1/status)"
check "the status JSON's state" "serving" \
  "$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["state"])' "$WORK/page.out" 2>&1)"
check "with the token: the page" 200 "$(page --cacert "$CERT" -H "Authorization: Bearer $TOKEN" https://10.77.0.1:55581/)"
check_has "the footer's fingerprint" "$fingerprint" "$(cat "$WORK/page.out")"
check "without the token" 401 "$(page --cacert "$CERT" https://10.77.0.1:55581/api/v1/status)"
check "plain HTTP to the HTTPS port: no page" 000 "$(page -H "Authorization: Bearer $TOKEN" http://10.77.0.1:55581/api/v1/status)"
page --cacert "$CERT" --resolve other-name:55581:10.77.0.1 -H "Authorization: Bearer $TOKEN" \
  https://other-name:55581/api/v1/status >/dev/null
check "a certificate for another name: curl's check fails" 60 "$?"
check "TLS 1.1 refused" 000 "$(page --cacert "$CERT" --tls-max 1.1 -H "Authorization: Bearer $TOKEN" https://10.77.0.1:55581/)"
check_has "--status ends with the fingerprint" "SHA-256 fingerprint $fingerprint" "$(run_exe --status; echo "$OUT")"
stop_server

echo "== the site's own certificate with a key others may read"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=site \
  -keyout "$WINEPREFIX/drive_c/site.key" -out "$WINEPREFIX/drive_c/site.crt" 2>/dev/null
chmod 644 "$WINEPREFIX/drive_c/site.key"  # Wine: everyone may read it
printf 'web-tls-cert-file = C:\\site.crt\r\nweb-tls-key-file = C:\\site.key\r\n' >>"$DATA/trvlicman.conf"
start_server
check_has "one line says why" \
  "No HTTPS for the status page (not on https://10.77.0.1:55581): C:\\site.key: others than the service and Administrators may read it" "$LOG"
check_has "the plain address serves" "Status page on http://127.0.0.1:55580/" "$LOG"
check "the HTTPS port is closed" 000 "$(page --insecure https://10.77.0.1:55581/)"
check_has "sessions serve as always: found from host B" "10.77.0.1" \
  "$(ip netns exec "$TRV_NETNS_B" "$WORKSTATION" discover 2>&1)"
stop_server

echo "== --web-settings with the site's own certificate, as the installers run it"
MADE='C:\ProgramData\Torvane License Manager\web-tls'
# certificate | key | exit code | says | the file's web-tls keys after
tls_settings=(
  "C:\\site.crt|C:\\site.key|2|C:\\site.key: others than the service and Administrators may read it|C:\\site.crt;C:\\site.key"
  "C:\\site.crt|$MADE.key|2|the key does not match the certificate|C:\\site.crt;C:\\site.key"
  "C:\\site.crt|C:\\missing.key|2|web-tls-key-file C:\\missing.key|C:\\site.crt;C:\\site.key"
  "\\\\host\\share\\site.crt|$MADE.key|2|not a full local path|C:\\site.crt;C:\\site.key"
  "$MADE.crt|$MADE.key|0|web-tls-cert-file $MADE.crt|$MADE.crt;$MADE.key"
)
conf_tls() { tr -d '\r' <"$DATA/trvlicman.conf" | sed -nE 's/^web-tls-(cert|key)-file = //p' | paste -sd ';'; }
for row in "${tls_settings[@]}"; do
  IFS='|' read -r certificate key code says files <<<"$row"
  run_exe --web-settings "" "" "" "" "$certificate" "$key"
  check "--web-settings $certificate $key: exit code" "$code" "$STATUS"
  check_has "--web-settings $certificate $key: says" "$says" "$OUT"
  check "--web-settings $certificate $key: the file" "$files" "$(conf_tls)"
done
run_exe --web-settings "" "" "" "" 'C:\site.crt'
check "--web-settings with a certificate and no key: refused" 2 "$STATUS"

echo "$FAILURES failure(s)"
[ "$FAILURES" = 0 ]
