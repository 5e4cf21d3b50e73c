# Shared by the shell's script tests. Source it with the arguments
#   WINE_RUN PROGRAM DRIVER
# The program broadcasts at start-up, so every test runs in the test namespace,
# with the Wine prefix whose wineserver was started there ($WINEPREFIX).
. "$(dirname "${BASH_SOURCE[0]}")/../support/second_host.sh"
require_test_netns
[ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ] || { echo "WINEPREFIX and DISPLAY must be set (./test does this)" >&2; exit 1; }

WINE_RUN=$1 PROGRAM=$2 DRIVER=$3
WORK=$(mktemp -d /tmp/trv-shell-test.XXXXXX)
FAILURES=0
PROGRAM_PID=

# Output always goes through a file: Wine's helper processes may keep an
# inherited pipe open long after the driver has ended.
# Wine may kill (137) a driver that has finished; the status it wrote stands.
drv_once() {
  rm -f "$WORK/drv.status"
  TRV_DRIVER_STATUS=$(windows_path "$WORK/drv.status") "$WINE_RUN" "$DRIVER" "$@" >"$WORK/drv.out" 2>&1
  local status=$?
  [ $status = 137 ] && [ -s "$WORK/drv.status" ] && status=$(tr -d '\r\n' <"$WORK/drv.status")
  return $status
}

# Commands that only look, and always print what they saw.
DRIVER_QUERIES=" wait-ready info expect-info expect-visible expect-no-box menu-checked reg-get reg-run reg-values program-path window-rect "

drv() {
  drv_once "$@"
  local status=$?
  # A query that said nothing did not run to its end; once more, on the record.
  if [ ! -s "$WORK/drv.out" ] && [[ $DRIVER_QUERIES == *" $1 "* ]]; then
    local ended=yes; [ -s "$WORK/drv.status" ] || ended=no
    echo "note: driver '$*' said nothing (status $status, reached its end: $ended); asking again" >&2
    drv_once "$@"
    status=$?
  fi
  tr -d '\r' <"$WORK/drv.out"
  return $status
}

# check WHAT EXPECTED ACTUAL
check() {
  if [ "$2" == "$3" ]; then
    echo "PASS: $1"
  else
    echo "FAIL: $1: expected [$2], got [$3]"
    FAILURES=$((FAILURES + 1))
  fi
}

# check_status WHAT COMMAND...: the command must succeed
check_status() {
  local what=$1; shift
  if "$@"; then echo "PASS: $what"; else echo "FAIL: $what"; FAILURES=$((FAILURES + 1)); fi
}

start_program() {
  "$WINE_RUN" "$PROGRAM" >"$WORK/program.log" 2>&1 &
  PROGRAM_PID=$!
}

# The wineserver kills a program's Unix side (137) when it lingers half a
# second after the program's last thread; a driver holding the program's
# process from the start still learns the code it ended with. Call once the
# main window exists.
watch_exit() {
  "$WINE_RUN" "$DRIVER" exit-code 600 >"$WORK/exit-code.out" 2>&1 &
  WATCH_PID=$!
  wait_for_text "$WORK/exit-code.out" watching 30 >/dev/null 2>&1 || { end_watch; return 1; }
}

end_watch() {
  [ -n "${WATCH_PID:-}" ] || return 0
  local deadline=$((SECONDS + 15))
  while kill -0 "$WATCH_PID" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  kill "$WATCH_PID" 2>/dev/null
  wait "$WATCH_PID" 2>/dev/null
  WATCH_PID=
}

# Waits (bounded) until the started program has ended and sets EXIT_CODE to
# its exit code, or to "still running". Not for $(...): only this shell can wait.
wait_program_exit() {
  local deadline=$((SECONDS + ${1:-30}))
  EXIT_CODE="still running"
  while kill -0 "$PROGRAM_PID" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && return
    sleep 0.2
  done
  wait "$PROGRAM_PID"
  EXIT_CODE=$?
  PROGRAM_PID=
  if [ -n "${WATCH_PID:-}" ]; then
    end_watch
    local watched; watched=$(tr -d '\r' <"$WORK/exit-code.out" | sed -n 2p)
    if [ "$EXIT_CODE" = 137 ] && [[ $watched =~ ^[0-9]+$ ]]; then
      echo "note: Wine killed the ended program; the code it ended with was $watched"
      EXIT_CODE=$watched
    fi
  fi
}

# check_exit WHAT: the program ends with exit code 0
check_exit() {
  wait_program_exit
  check "$1: exit code" 0 "$EXIT_CODE"
}

# Port 55555 in use, TIME_WAIT entries aside (they do not stop a listener).
port_users() { ss -tuanpH 'sport = :55555' | grep -v TIME-WAIT; }

# The wineserver closes a program's sockets a moment after the program has
# ended, so an earlier program may still hold the port briefly.
wait_port_free() {
  local deadline=$((SECONDS + 15))
  while [ -n "$(port_users)" ]; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

start_ready() {
  wait_port_free || { echo "note: port 55555 still in use before the start:"; port_users; }
  start_program
  if ! drv wait-ready 60 >/dev/null; then
    echo "FAIL: the program did not come up"
    cat "$WORK/program.log"
    drv describe-boxes
    port_users
    FAILURES=$((FAILURES + 1))
    # A program stuck in a box would answer every later start as the running copy.
    kill "$PROGRAM_PID" 2>/dev/null
    wait_program_exit 15
    return 1
  fi
  watch_exit || echo "note: could not watch the program's exit code"
}

# Ends a program that a failed check left running.
stop_program() {
  [ -n "$PROGRAM_PID" ] || return 0
  if kill -0 "$PROGRAM_PID" 2>/dev/null; then
    drv close >/dev/null
    wait_program_exit 15
    [ "$EXIT_CODE" = "still running" ] && kill "$PROGRAM_PID" 2>/dev/null
  fi
  wait "$PROGRAM_PID" 2>/dev/null
  PROGRAM_PID=
  end_watch
}

# A Windows path for a file under $WORK.
windows_path() { echo "Z:${1//\//\\}"; }

finish() {
  stop_program
  rm -rf "$WORK"
  if [ $FAILURES -eq 0 ]; then echo "all checks passed"; exit 0; fi
  echo "$FAILURES check(s) failed"
  exit 1
}
trap 'stop_program; rm -rf "$WORK"' EXIT
