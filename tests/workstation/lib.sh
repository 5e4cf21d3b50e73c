# Shared by the workstation script tests: the namespace guard, the real
# headless server, and a table-friendly case runner.
# Usage from a test: source lib.sh TOOL SERVER
set -u
WORKSTATION=$1
SERVER=$2
HOST_A=10.77.0.1   # this namespace (./test's host A)
HOST_B=10.77.0.2   # the other host; no server runs there unless a test starts one

if [ "${TRV_TEST_NETNS:-}" != 1 ] || [ -z "$(ip netns identify $$ 2>/dev/null)" ]; then
  echo "run inside the test namespace (./test does this)"
  exit 1
fi

WORK=$(mktemp -d)
SERVER_PID=
FAILURES=0

stop_server() {
  if [ -n "$SERVER_PID" ]; then
    kill -TERM "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
    SERVER_PID=
  fi
}
cleanup() { stop_server; rm -rf "$WORK"; }
trap cleanup EXIT

# The server keeps its status file and its usage history here, apart from
# any other run's and out of the user's own folders.
export XDG_RUNTIME_DIR=$WORK/runtime XDG_STATE_HOME=$WORK/state
unset RUNTIME_DIRECTORY STATE_DIRECTORY
# Made now, so that a server's first history later changes nothing in $WORK
# itself (a test compares listings there).
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_STATE_HOME"

# Starts the server in this namespace and waits (bounded) until it listens
# and its start-up probe has passed.
start_server() {
  # Emptied here, not only by the redirect: the child may not have run yet
  # when the loop below reads an earlier server's "started".
  : > "$WORK/server.log"
  "$SERVER" > "$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    grep -q "started: listening" "$WORK/server.log" && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: the server did not start:"; cat "$WORK/server.log"
  exit 1
}

# Waits (bounded) until file contains text.
wait_for_text() {
  local file=$1 text=$2
  for _ in $(seq 1 150); do
    grep -qF -- "$text" "$file" && return 0
    sleep 0.1
  done
  return 1
}

# run_case NAME EXPECTED_EXIT MUST_CONTAIN MUST_NOT_CONTAIN COMMAND...
# MUST_CONTAIN holds several texts separated by "|"; an empty
# MUST_NOT_CONTAIN checks nothing.
run_case() {
  local name=$1 expected=$2 contains=$3 absent=$4
  shift 4
  local output rc ok=1
  output=$("$@" 2>&1)
  rc=$?
  [ "$rc" = "$expected" ] || { echo "FAIL $name: exit code $rc, expected $expected"; ok=0; }
  local IFS='|'
  for text in $contains; do
    grep -qF -- "$text" <<<"$output" || { echo "FAIL $name: output lacks \"$text\""; ok=0; }
  done
  if [ -n "$absent" ]; then
    for text in $absent; do
      grep -qF -- "$text" <<<"$output" && { echo "FAIL $name: output has \"$text\""; ok=0; }
    done
  fi
  if [ $ok = 1 ]; then
    echo "ok   $name"
  else
    FAILURES=$((FAILURES + 1))
    echo "---- output of $name:"; echo "$output"; echo "----"
  fi
}

# Runs a command on host B when ./test provides it.
on_host_b() { ip netns exec "$TRV_NETNS_B" "$@"; }
have_host_b() { [ -n "${TRV_NETNS_B:-}" ]; }

finish() {
  [ "$FAILURES" = 0 ] || { echo "$FAILURES case(s) failed"; exit 1; }
  exit 0
}
