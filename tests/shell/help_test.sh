#!/bin/bash
# Help > Contents opens the help file next to the executable, also when the
# folder's name has characters outside the ANSI code page (Cyrillic, Greek,
# CJK). The .chm type opens with the driver, which records the path.
set -u
. "$(dirname "$0")/lib.sh" "$@"

folder_name="Сервер Ελλάδα 服务器"
folder="$WINEPREFIX/drive_c/$folder_name"
rm -rf "$folder"
mkdir -p "$folder"
cp "$PROGRAM" "$folder/trvlicman.exe"
cp "$(dirname "$PROGRAM")/Q7RLICMAN.chm" "$folder/"
PROGRAM="$folder/trvlicman.exe"
record="$WORK/opened.txt"
check "viewer registered" registered "$(drv open-with-driver .chm "$(windows_path "$record")")"

drv reg-set AutoStart 0 >/dev/null
start_ready || finish
drv command 32780 >/dev/null
wait_for_text "$record" Q7RLICMAN.chm 20 >/dev/null 2>&1
check "the help file opened by its own path" "C:\\$folder_name\\Q7RLICMAN.chm" "$(cat "$record" 2>/dev/null | tr -d '\r\n')"
drv command 105 >/dev/null
check_exit "File > Exit"
rm -rf "$folder"
finish
