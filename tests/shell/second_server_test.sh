#!/bin/bash
# A server already runs on this host (A); the same program started on host B
# finds it with its probe, says so and ends with 0. The lone server on A was
# not refused.
set -u
. "$(dirname "$0")/lib.sh" "$@"
[ -n "${TRV_WINEPREFIX_B:-}" ] && [ -n "${TRV_DISPLAY_B:-}" ] || { echo "TRV_WINEPREFIX_B and TRV_DISPLAY_B must be set (./test does this)" >&2; exit 1; }

wineserver_b() { ip netns exec "$TRV_NETNS_B" env WINEPREFIX="$TRV_WINEPREFIX_B" /usr/lib/wine/wineserver "$@"; }
on_b() { ip netns exec "$TRV_NETNS_B" env WINEPREFIX="$TRV_WINEPREFIX_B" DISPLAY="$TRV_DISPLAY_B" "$@"; }
trap 'stop_program; kill "${B_PROGRAM:-}" 2>/dev/null; wineserver_b -k 2>/dev/null; rm -rf "$WORK"' EXIT

drv reg-set AutoStart 0 >/dev/null
start_ready || finish
check "lone server on A not refused" "no box" "$(drv expect-no-box "Pellory License Manager")"
check "lone server on A serves" "Connected Systems:\\r\\n\\r\\n" "$(drv info)"

wineserver_b -p
on_b "$WINE_RUN" "$PROGRAM" >"$WORK/b.log" 2>&1 &
B_PROGRAM=$!
on_b "$WINE_RUN" "$DRIVER" dismiss-box "Pellory License Manager" "Error! This Version of the Server is already running" 60 >"$WORK/b-drv.out" 2>&1
check "server on B refused" dismissed "$(tr -d '\r' <"$WORK/b-drv.out")"
deadline=$((SECONDS + 30))
while kill -0 "$B_PROGRAM" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
if kill -0 "$B_PROGRAM" 2>/dev/null; then
  check "server on B ends" ended "still running"
else
  wait "$B_PROGRAM"
  b_exit=$?
  check "server on B: exit code" 0 "$b_exit"
fi
B_PROGRAM=
wineserver_b -k

check "server on A still serves" "Connected Systems:\\r\\n\\r\\n" "$(drv info)"
drv close >/dev/null
check_exit "server on A"
finish
