# Sourced by the HTTPS page tests, after the workstation and second-host
# libraries: a check that counts failures, and the server with its page.
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; FAILURES=$((FAILURES + 1)); fi
}

# start_https_page LISTEN PAGES: a token of the test's own in a folder only
# its owner enters, and the server with web-listen = LISTEN, until its log
# says "Status page on PAGES". The server makes its certificate beside the
# token. Sets TOKEN.
start_https_page() {
  TOKEN=$(head -c 24 /dev/urandom | base64 | tr '+/' '-_')
  mkdir -m 700 "$WORK/etc"
  printf '%s\n' "$TOKEN" > "$WORK/etc/web-token"
  chmod 600 "$WORK/etc/web-token"
  printf 'web-listen = %s\nweb-token-file = %s\n' "$1" "$WORK/etc/web-token" > "$WORK/trvlicman.conf"
  export TRVLICMAN_CONFIG=$WORK/trvlicman.conf
  start_server
  wait_for_text "$WORK/server.log" "Status page on $2" 15 \
    || { echo "FAIL: no HTTPS page"; cat "$WORK/server.log"; exit 1; }
}
