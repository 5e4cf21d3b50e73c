#!/bin/bash
# Saves a picture of the main window with a few workstations connected (for the
# README). Not a test; run it like one, in the test namespace:
#   take_screenshot.sh WINE_RUN PROGRAM DRIVER OUTPUT.png
set -u
output=$4
. "$(dirname "$0")/lib.sh" "$1" "$2" "$3"
# Xvfb has no window manager: let Wine draw the window frame itself.
"$WINE_RUN" reg.exe add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
drv reg-set AutoStart 1 >/dev/null
start_ready || finish
stop="$WORK/stop"
"$WINE_RUN" "$DRIVER" hold-workstations 127.0.0.1 "$(windows_path "$stop")" \
  ACCOUNTS-PC1 FRONTDESK-02 LAB-WS07 WAREHOUSE-3 >"$WORK/hold.out" 2>&1 &
holder=$!
wait_for_text "$WORK/hold.out" joined 60 || { touch "$stop"; finish; }
drv tray dblclk >/dev/null
drv expect-visible 1 10 >/dev/null
sleep 1  # let the window finish painting before the capture
read -r x y w h <<<"$(drv window-rect)"
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$output"
echo "saved $output (${w}x${h})"
touch "$stop"
wait $holder
drv close >/dev/null
wait_program_exit
drv reg-set AutoStart 0 >/dev/null
finish
