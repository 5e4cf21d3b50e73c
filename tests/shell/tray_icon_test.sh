#!/bin/bash
# The notification-area icon, seen by a stand-in notification area: added when
# the window hides itself, added again whenever a taskbar is created anew (also
# when the first add failed because no shell was ready), not added while the
# window is shown, and deleted on a double-click and when the program ends.
set -u
. "$(dirname "$0")/lib.sh" "$@"

TRAY_LOG=$WORK/tray.log REFUSE=$WORK/refuse STOP=$WORK/tray.stop
"$WINE_RUN" "$DRIVER" tray-stand-in "$(windows_path "$TRAY_LOG")" "$(windows_path "$REFUSE")" \
  "$(windows_path "$STOP")" >"$WORK/stand-in.out" 2>&1 &
STAND_IN_PID=$!
end_stand_in() {
  touch "$STOP"
  local deadline=$((SECONDS + 10))
  while kill -0 "$STAND_IN_PID" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  kill "$STAND_IN_PID" 2>/dev/null
  wait "$STAND_IN_PID" 2>/dev/null
}
if ! wait_for_text "$WORK/stand-in.out" "standing in" 30; then
  echo "FAIL: the stand-in notification area is not the one Shell_NotifyIconW finds"
  end_stand_in
  FAILURES=1
  finish
fi

ADD="ADD window=main uID=1 uFlags=7 uCallbackMessage=1224 icon=32x32 tip=Torvane License Manager"
DELETE="DELETE window=main uID=1 uFlags=0 uCallbackMessage=0 icon=0x0 tip="
SEEN=0
# NEW_CALLS: the calls recorded since the last look, joined by ";".
look_at_calls() {
  local all; all=$(tr -d '\r' <"$TRAY_LOG" 2>/dev/null)
  local lines=0; [ -n "$all" ] && lines=$(wc -l <<<"$all")
  NEW_CALLS=$(tail -n +$((SEEN + 1)) <<<"$all" | paste -sd ';')
  SEEN=$lines
}

# step ACTION EXPECTED: the driver action (or a word below), then exactly those calls.
step() {
  case "$1" in
    start) start_ready ;;
    second-start) "$WINE_RUN" "$PROGRAM" >"$WORK/second.log" 2>&1; drv expect-visible 1 10 >/dev/null ;;
    taskbar-created) drv taskbar-created >/dev/null ;;
    stop-refusing) rm -f "$REFUSE"; return ;;
    "tray dblclk") drv tray dblclk >/dev/null; drv expect-visible 1 10 >/dev/null ;;
    "syscommand minimize") drv syscommand minimize >/dev/null; drv expect-visible 0 10 >/dev/null ;;
    close|"command 105") drv $1 >/dev/null; check_exit "$1" ;;
  esac
  look_at_calls
  check "$1" "$2" "$NEW_CALLS"
}

echo "== the shell refuses the first add"
touch "$REFUSE"
step start "$ADD refused"
step stop-refusing ""
step taskbar-created "$ADD"
step taskbar-created "$ADD"
step "tray dblclk" "$DELETE"
step taskbar-created ""
step "syscommand minimize" "$ADD"
step close "$DELETE"

echo "== File > Exit while a second start has shown the window beside its icon"
step start "$ADD"
step second-start ""
step "command 105" "$DELETE"

end_stand_in
finish
