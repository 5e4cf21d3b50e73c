#!/bin/bash
# File > Auto Start: the stored value, the Run entry and the mark follow each
# toggle; with the settings key gone, the error box appears and the mark clears.
set -u
. "$(dirname "$0")/lib.sh" "$@"

drv reg-delete-key >/dev/null
drv reg-delete-run >/dev/null
start_ready || finish
path=$(drv full-path "$PROGRAM")
quoted="\"$path\""
size=$(((${#quoted} + 1) * 2))

# after toggle n: AutoStart | Run entry | mark | Server Status text
toggles=(
  "1|REG_SZ $size $quoted|1|Auto Run Enabled: Yes\\n\\r"
  "0|REG_SZ 2 |0|Auto Run Enabled: No\\n\\r\\n\\r"
  "1|REG_SZ $size $quoted|1|Auto Run Enabled: Yes\\n\\r"
)
n=0
for row in "${toggles[@]}"; do
  IFS='|' read -r value run mark status <<<"$row"
  n=$((n + 1))
  drv command 1005 >/dev/null
  check "toggle $n: mark" "$mark" "$(drv menu-checked 1005)"
  check "toggle $n: AutoStart" "$value" "$(drv reg-get AutoStart)"
  check "toggle $n: Run entry" "$run" "$(drv reg-run)"
  check "toggle $n: Server Status" "$status" "$(drv dialog-text 132 "Server Status" 1013)"
  check "toggle $n: no error box" "no box" "$(drv expect-no-box "AutoRun!")"
done

echo "== settings key deleted while running"
drv reg-delete-key >/dev/null
drv command 1005 >/dev/null
check "error box shown and dismissed" dismissed "$(drv dismiss-box "AutoRun!" "Error save autorun setting!")"
check "mark cleared" 0 "$(drv menu-checked 1005)"
check "AutoStart 0 in memory" "Auto Run Enabled: No\\n\\r\\n\\r" "$(drv dialog-text 132 "Server Status" 1013)"
check "key not recreated" "no key" "$(drv reg-get AutoStart)"
check "Run entry keeps its data" "REG_SZ $size $quoted" "$(drv reg-run)"

drv command 105 >/dev/null
check_exit "File > Exit"

echo "== an executable path too long for the Run entry"
# Over 260 characters: the path would be cut off, and a cut-off path would
# start nothing at log-on. The setting is stored all the same.
long_root="$WINEPREFIX/drive_c/$(printf 'a%.0s' {1..130})"
mkdir -p "$long_root/$(printf 'b%.0s' {1..130})"
cp "$PROGRAM" "$long_root/$(printf 'b%.0s' {1..130})/trvlicman.exe"
PROGRAM="$long_root/$(printf 'b%.0s' {1..130})/trvlicman.exe"
start_ready || finish
run_before=$(drv reg-run)
drv command 1005 >/dev/null
check "error box shown and dismissed" dismissed "$(drv dismiss-box "AutoRun!" "Error save autorun setting!")"
check "mark set" 1 "$(drv menu-checked 1005)"
check "AutoStart stored" 1 "$(drv reg-get AutoStart)"
check "Run entry keeps its data" "$run_before" "$(drv reg-run)"
drv command 105 >/dev/null
check_exit "File > Exit from the long path"
rm -rf "$long_root"
drv reg-delete-run >/dev/null
finish
