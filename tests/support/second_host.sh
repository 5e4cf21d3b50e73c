# Helpers for script tests that need a second host: namespace $TRV_NETNS_B,
# joined to this one (A) by a veth pair. Source this file.

require_test_netns() {
  if [ "${TRV_TEST_NETNS:-}" != 1 ] || [ -z "${TRV_NETNS_B:-}" ] ||
     [ -z "$(ip netns identify $$ 2>/dev/null)" ]; then
    echo "run inside the test namespace (./test does this)" >&2
    exit 1
  fi
}

# start_on_b LOGFILE COMMAND...: starts COMMAND on host B in the background.
start_on_b() {
  local log=$1; shift
  ip netns exec "$TRV_NETNS_B" "$@" >"$log" 2>&1 &
  B_PID=$!
}

# wait_for_text FILE TEXT SECONDS
wait_for_text() {
  local deadline=$((SECONDS + $3))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && { echo "timed out waiting for '$2' in $1:" >&2; cat "$1" >&2; return 1; }
    sleep 0.2
  done
}

stop_b() {
  [ -n "${B_PID:-}" ] && kill "$B_PID" 2>/dev/null && wait "$B_PID" 2>/dev/null
  B_PID=
}
