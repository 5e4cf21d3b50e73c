#!/bin/bash
# The page over HTTPS in the test namespaces: the server makes its
# certificate beside the token (key 0600) and keeps it over a restart; host B
# trusting only that certificate gets 200 and the status with the token, 401
# without; plain HTTP to the port gets no page; a name the certificate does
# not hold fails curl's check; the fingerprint in the log is the file's and
# is on the page's footer, the expiry in the metrics; a made certificate
# that expired is made again. Then the site's own certificate, and each
# unusable one: one line, no HTTPS address, the sessions serve.
# Usage: https_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$1" "$2"
source "$(dirname "$0")/../support/second_host.sh"
source "$(dirname "$0")/https_lib.sh"
require_test_netns
HERE=$(dirname "$0")
export LC_ALL=C.UTF-8
PAGE=https://$HOST_A:55580
# curl_b ARGS...: the HTTP status curl gets from host B ("000": no answer).
curl_b() { on_host_b curl -s -o "$WORK/body" -w '%{http_code}' --max-time 10 "$@"; }
fingerprint_of() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/.*=//'; }

start_https_page "https://$HOST_A:55580 127.0.0.1:55580" "https://$HOST_A:55580/ http://127.0.0.1:55580/"
CERT=$WORK/etc/web-tls.crt
check made_beside_the_token [ -f "$CERT" -a -f "$WORK/etc/web-tls.key" ]
check key_0600 [ "$(stat -c %a "$WORK/etc/web-tls.key")" = 600 ]
check made_is_p256_for_host_and_address bash -c "openssl x509 -in '$CERT' -noout -text | grep -q 'NIST CURVE: P-256' &&
  openssl x509 -in '$CERT' -noout -ext subjectAltName | grep -q 'DNS:$(hostname).*IP Address:$HOST_A'"
FINGERPRINT=$(fingerprint_of "$CERT")
check fingerprint_logged grep -q "SHA-256 fingerprint $FINGERPRINT, valid until" "$WORK/server.log"
check status_shows_fingerprint bash -c "'$SERVER' --status | grep -q 'SHA-256 fingerprint $FINGERPRINT'"
check no_clear_text_warning_for_https bash -c "! grep -q 'cross the network in the clear' '$WORK/server.log'"

check status_200_with_token [ "$(curl_b --cacert "$CERT" -H "Authorization: Bearer $TOKEN" "$PAGE/api/v1/status")" = 200 ]
check status_json python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); assert s["state"]=="serving", s' "$WORK/body"
check without_token_401 [ "$(curl_b --cacert "$CERT" "$PAGE/api/v1/status")" = 401 ]
check plain_http_gets_no_page [ "$(curl_b "http://$HOST_A:55580/" -H "Authorization: Bearer $TOKEN")" = 000 ]
check other_name_fails [ "$(curl_b --cacert "$CERT" --resolve "elsewhere.example:55580:$HOST_A" \
  -H "Authorization: Bearer $TOKEN" "https://elsewhere.example:55580/")" = 000 ]
check tls_1_1_refused [ "$(curl_b --cacert "$CERT" --tlsv1.1 --tls-max 1.1 "$PAGE/")" = 000 ]
curl_b --cacert "$CERT" -H "Authorization: Bearer $TOKEN" "$PAGE/" > /dev/null
check footer_shows_fingerprint grep -q "<span id=\"fingerprint\">$FINGERPRINT</span>" "$WORK/body"
curl_b --cacert "$CERT" -H "Authorization: Bearer $TOKEN" "$PAGE/metrics" > /dev/null
expiry=$(awk '$1 == "trvlicman_web_certificate_expiry_timestamp_seconds" { print $2 }' "$WORK/body")
check metric_is_the_expiry [ "$expiry" = "$(date -d "$(openssl x509 -in "$CERT" -noout -enddate | sed 's/.*=//')" +%s)" ]
check loopback_stays_plain [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 http://127.0.0.1:55580/)" = 200 ]

# A restart keeps the valid one; an expired one is made again. A plain
# address beyond loopback: one warning.
stop_server
printf 'web-listen = https://%s:55580 %s:55581\nweb-token-file = %s\n' "$HOST_A" "$HOST_A" "$WORK/etc/web-token" > "$WORK/trvlicman.conf"
start_server
wait_for_text "$WORK/server.log" "Status page on" 15 || { echo "FAIL: no page after the restart"; cat "$WORK/server.log"; }
check restart_keeps_it [ "$(fingerprint_of "$CERT")" = "$FINGERPRINT" ]
check plain_lan_address_warns_once [ "$(grep -c 'cross the network in the clear' "$WORK/server.log")" = 1 ]
stop_server
python3 "$HERE/make_cert.py" "$CERT" "$WORK/etc/web-tls.key" "$(hostname)" -800 -1 "$HOST_A"
chmod 600 "$WORK/etc/web-tls.key"
start_server
wait_for_text "$WORK/server.log" "Status page on" 15 || { echo "FAIL: no page after the expiry"; cat "$WORK/server.log"; }
check expired_made_again bash -c "openssl x509 -in '$CERT' -noout -checkend 60000000 >/dev/null"
check expired_made_again_serves [ "$(curl_b --cacert "$CERT" -H "Authorization: Bearer $TOKEN" "$PAGE/api/v1/status")" = 200 ]
stop_server

# The site's own certificate: served as it is, with its fingerprint.
python3 "$HERE/make_cert.py" "$WORK/site.crt" "$WORK/site.key" license.example 0 20 "$HOST_A"
chmod 600 "$WORK/site.key"
site() {  # site CERT KEY: the settings with the site's own files
  printf 'web-listen = https://%s:55580\nweb-token-file = %s\nweb-tls-cert-file = %s\nweb-tls-key-file = %s\n' \
    "$HOST_A" "$WORK/etc/web-token" "$1" "$2" > "$WORK/trvlicman.conf"
}
site "$WORK/site.crt" "$WORK/site.key"
start_server
wait_for_text "$WORK/server.log" "Status page on https://$HOST_A:55580/" 15 || cat "$WORK/server.log"
check site_cert_served [ "$(curl_b --cacert "$WORK/site.crt" --resolve "license.example:55580:$HOST_A" \
  -H "Authorization: Bearer $TOKEN" "https://license.example:55580/api/v1/status")" = 200 ]
check site_fingerprint_logged grep -q "fingerprint $(fingerprint_of "$WORK/site.crt")," "$WORK/server.log"
check site_expiry_warned grep -q "HTTPS certificate expires on .*, in 19 days" "$WORK/server.log"
stop_server
# Each unusable certificate: one line that says why, no HTTPS address, and a
# workstation still joins.
python3 "$HERE/make_cert.py" "$WORK/other.crt" "$WORK/other.key" license.example 0 90
python3 "$HERE/make_cert.py" "$WORK/expired.crt" "$WORK/expired.key" license.example -90 -1
chmod 600 "$WORK/other.key" "$WORK/expired.key"
cp "$WORK/site.key" "$WORK/open.key"; chmod 644 "$WORK/open.key"
while IFS='|' read -r name cert key why; do
  site "$cert" "$key"
  start_server
  wait_for_text "$WORK/server.log" "No HTTPS for the status page" 15
  ip netns exec "$TRV_NETNS_B" "$WORKSTATION" join "W-$name" "$HOST_A" > "$WORK/join.out" 2>&1 &
  joiner=$!
  joined=no; wait_for_text "$WORK/join.out" "Joined the license server" 15 && joined=yes
  kill $joiner 2>/dev/null; wait $joiner 2>/dev/null
  lines=$(grep -c "No HTTPS for the status page (not on https://$HOST_A:55580): .*$why" "$WORK/server.log")
  if [ "$lines" = 1 ] && [ "$(grep -c "status page\|Status page" "$WORK/server.log")" = 1 ] && [ $joined = yes ] &&
     [ "$(curl_b -k "$PAGE/")" = 000 ]; then
    echo "ok   bad_$name"
  else
    echo "FAIL bad_$name: $lines line(s), joined $joined"; cat "$WORK/server.log"; FAILURES=$((FAILURES + 1))
  fi
  stop_server
done <<EOF2
key_readable_by_others|$WORK/site.crt|$WORK/open.key|open.key: others may read or change it
key_of_another_certificate|$WORK/site.crt|$WORK/other.key|the key does not match the certificate
expired|$WORK/expired.crt|$WORK/expired.key|the certificate expired on
missing_file|$WORK/missing.crt|$WORK/site.key|missing.crt: No such file or directory
EOF2
[ "$FAILURES" = 0 ] || { echo "---- server log:"; cat "$WORK/server.log"; }
finish
