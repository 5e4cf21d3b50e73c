#!/bin/bash
# The win64 installer in a fresh Wine prefix of its own: a silent install puts
# the files, shortcuts, Uninstall key and firewall rules in place; the
# installed program runs from there and answers discovery; an install over a
# running copy with Auto Start on closes it and keeps the setting and its Run
# entry, and an upgrade through the wizard does not ask for a folder; the
# silent uninstaller closes a running copy and leaves nothing of the program
# behind, and nothing else touched. A file held open by another process stops
# setup and uninstall before they change anything; an install of the 32-bit
# build is taken over and the uninstaller then leaves nothing in either
# registry view; a firewall that refuses the rules keeps the old ones, and
# setup says so and ends with exit code 3. /S /SERVICE installs the service
# (registered, running, the rules for its exe, no tray program at log-on),
# /S keeps it, /S /TRAY goes back leaving nothing of it, and the uninstaller
# removes it with all it registered.
# A service that cannot be registered or started ends setup with exit code 4
# and leaves no service behind.
# The page's rule is for the Domain and Private profiles unless /WEBPUBLIC=1;
# a folder planted before the service mode is taken over, its settings set
# aside and the setup's written.
#   installer_test.sh WINE_RUN DRIVER NETSH_RECORDER FILE_HOLDER FAILING_TOOL
set -u
[ -n "${TRV_DIST_DIR:-}" ] || { echo "TRV_DIST_DIR not set (./test sets it after ./package): skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../tools/lib/env.sh"
version=$(project_version)
setup=$TRV_DIST_DIR/trvlicman-$version-win64-setup.exe
[ -f "$setup" ] || { echo "no $setup"; exit 1; }

PRODUCT="Torvane License Manager"
INSTALLED="C:\\Program Files\\$PRODUCT\\trvlicman.exe"
. "$here/../shell/lib.sh" "$1" "$INSTALLED" "$2"
NETSH_RECORDER=$3 FILE_HOLDER=$4 FAILING_TOOL=$5

# The prefix's wineserver, and with it every socket, lives in this namespace.
export WINEPREFIX=$WORK/prefix
export WINEDLLOVERRIDES="mscoree,mshtml=;netsh.exe=n"  # the stand-in, not Wine's own netsh
HOLDER_PID= FILE_HOLDER_PID=
end_prefix() {
  stop_program
  [ -n "$HOLDER_PID" ] && kill "$HOLDER_PID" 2>/dev/null
  [ -n "$FILE_HOLDER_PID" ] && kill "$FILE_HOLDER_PID" 2>/dev/null
  "$(wine_server)" -k 2>/dev/null
  rm -rf "$WORK"
}
trap end_prefix EXIT
mkdir -p "$WINEPREFIX"
# Set up without a display, and ended, so that no system process keeps that.
DISPLAY= "$WINE_RUN" wineboot.exe -i >"$WORK/wineboot.log" 2>&1
"$(wine_server)" -w
"$(wine_server)" -p </dev/null >/dev/null 2>&1
"$WINE_RUN" "$DRIVER" hold </dev/null >/dev/null 2>&1 &
HOLDER_PID=$!

DRIVE_C=$WINEPREFIX/drive_c
INSTDIR=$DRIVE_C/Program\ Files/$PRODUCT
MENU=$DRIVE_C/ProgramData/Microsoft/Windows/Start\ Menu/Programs/$PRODUCT
UNINSTALL_KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\TorvaneLicenseManager'
RUN_KEY='Software\Microsoft\Windows\CurrentVersion\Run'
NETSH_LOG=$WORK/netsh.log NETSH_RULES=$WORK/rules
cp "$NETSH_RECORDER" "$DRIVE_C/windows/system32/netsh.exe"
export TRV_NETSH_LOG TRV_NETSH_RULES TRV_NETSH_FAIL=
TRV_NETSH_LOG=$(windows_path "$NETSH_LOG")
TRV_NETSH_RULES=$(windows_path "$NETSH_RULES")
: >"$NETSH_RULES"

# NETSH_CALLS: the netsh calls since the last look, joined by ";".
SEEN=0
look_at_netsh() {
  local all; all=$(tr -d '\r' <"$NETSH_LOG" 2>/dev/null)
  local lines=0; [ -n "$all" ] && lines=$(wc -l <<<"$all")
  NETSH_CALLS=$(tail -n +$((SEEN + 1)) <<<"$all" | paste -sd ';')
  SEEN=$lines
}
# The firewall's rules now, joined by ";".
rules() { tr -d '\r' <"$NETSH_RULES" | paste -sd ';'; }
UDP_RULE='name="Torvane License Manager (UDP 55555)"'
TCP_RULE='name="Torvane License Manager (TCP 55555)"'
DELETES="advfirewall firewall delete rule $UDP_RULE;advfirewall firewall delete rule $TCP_RULE"
# rule_fields PROTOCOL PROGRAM [SERVICE_FIELD]
rule_fields() { echo "dir=in action=allow protocol=$1 localport=55555 program=\"$2\"${3:+ $3} enable=yes"; }
# rules_for PROGRAM [SERVICE_FIELD]: both rules as added for that program
rules_for() {
  echo "advfirewall firewall add rule $UDP_RULE $(rule_fields UDP "$1" "${2:-}");advfirewall firewall add rule $TCP_RULE $(rule_fields TCP "$1" "${2:-}")"
}
SETS="advfirewall firewall set rule $UDP_RULE new $(rule_fields UDP "$INSTALLED")"
SETS+=";advfirewall firewall set rule $TCP_RULE new $(rule_fields TCP "$INSTALLED")"
# A first install: neither rule there to change, so both are added.
SETS_AND_ADDS="advfirewall firewall set rule $UDP_RULE new $(rule_fields UDP "$INSTALLED")"
SETS_AND_ADDS+=";advfirewall firewall add rule $UDP_RULE $(rule_fields UDP "$INSTALLED")"
SETS_AND_ADDS+=";advfirewall firewall set rule $TCP_RULE new $(rule_fields TCP "$INSTALLED")"
SETS_AND_ADDS+=";advfirewall firewall add rule $TCP_RULE $(rule_fields TCP "$INSTALLED")"

listing() { [ -d "$1" ] && (cd "$1" && ls -A | paste -sd ' ') || echo "no folder"; }
install_silently() {
  "$WINE_RUN" "$setup" /S >"$WORK/setup.log" 2>&1
  check "$1: installer exit code" 0 "$?"
}

# run_setup silent|wizard: runs the installer; sets SETUP_EXIT, and for the
# wizard WALKED (done, or why not) and ANSWERED (its pages and boxes, by "|").
run_setup() {
  WALKED= ANSWERED=
  if [ "$1" = silent ]; then
    "$WINE_RUN" "$setup" /S >"$WORK/setup.log" 2>&1
    SETUP_EXIT=$?
    return
  fi
  "$WINE_RUN" "$setup" >"$WORK/setup.log" 2>&1 &
  local pid=$! walked
  walked=$(drv click-through "$PRODUCT Setup" 120)
  WALKED=$(sed -n 1p <<<"$walked")
  ANSWERED=$(sed -n 2p <<<"$walked")
  local deadline=$((SECONDS + 30))
  while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  kill "$pid" 2>/dev/null
  wait "$pid"
  SETUP_EXIT=$?
}

# The silent uninstaller hands over to a copy of itself outside the folder and
# ends; waits (bounded) until that copy has removed the folder and the key.
uninstall_and_wait() {  # uninstall_and_wait FOLDER
  "$WINE_RUN" "$1/uninstall.exe" /S >"$WORK/uninstall.log" 2>&1
  local deadline=$((SECONDS + 60))
  while { [ -e "$1" ] || [ "$(drv reg-values "$UNINSTALL_KEY")" != "no key" ]; } && [ $SECONDS -lt $deadline ]; do
    sleep 0.5
  done
}

PAGE_FOLDER="Choose Install Location"
PAGE_MODE="Choose How It Runs"

SERVICE_EXE="C:\\Program Files\\$PRODUCT\\trvlicman-service.exe"
SERVICE_KEY='SYSTEM\CurrentControlSet\Services\trvlicman'
SOURCE_KEY='SYSTEM\CurrentControlSet\Services\EventLog\Application\Torvane License Manager'
DATA=$DRIVE_C/ProgramData/$PRODUCT
service_state() {  # what sc query says: RUNNING, STOPPED, ..., or none
  local state
  state=$("$WINE_RUN" sc query trvlicman 2>/dev/null | tr -d '\r' | sed -nE 's/.*STATE +: [0-9]+ +([A-Z_]+).*/\1/p')
  echo "${state:-none}"
}
wait_service() {  # wait_service STATE SECONDS
  local deadline=$((SECONDS + $2))
  while [ "$(service_state)" != "$1" ] && [ $SECONDS -lt $deadline ]; do sleep 0.5; done
}

echo "== install"
install_silently install
check "program files" "LICENSE.txt Q7RLICMAN.chm README.txt libgnutls-30.dll libgnutls-COPYING.txt libhogweed-6.dll libmicrohttpd-12.dll libmicrohttpd-COPYING.txt libnettle-8.dll libnettle-COPYING.txt trv-workstation.exe trvlicman-alerts.yml trvlicman-dashboard.json trvlicman-service.exe trvlicman.exe uninstall.exe" \
  "$(listing "$INSTDIR")"
check "start-menu shortcuts" "$PRODUCT Help.lnk;$PRODUCT.lnk;Uninstall $PRODUCT.lnk" "$(listing "$MENU" | sed "s/\.lnk /.lnk;/g")"
# shortcut | the installed file it starts
shortcuts=(
  "$PRODUCT.lnk|trvlicman.exe"
  "$PRODUCT Help.lnk|Q7RLICMAN.chm"
  "Uninstall $PRODUCT.lnk|uninstall.exe"
)
for row in "${shortcuts[@]}"; do
  IFS='|' read -r link target <<<"$row"
  check "$link points at $target" yes \
    "$(grep -aqF "C:\\Program Files\\$PRODUCT\\$target" "$MENU/$link" 2>/dev/null && echo yes || echo no)"
done
size_kb=$(du -sk --apparent-size "$INSTDIR" | cut -f1)
values=$(drv reg-values "$UNINSTALL_KEY" | sed -E "s/^(EstimatedSize\|REG_DWORD\|)[0-9]+$/\1size/" | sort | paste -sd ';')
expected=(
  "DisplayIcon|REG_SZ|$INSTALLED,0"
  "DisplayName|REG_SZ|$PRODUCT"
  "DisplayVersion|REG_SZ|$version"
  "EstimatedSize|REG_DWORD|size"
  "InstallLocation|REG_SZ|C:\\Program Files\\$PRODUCT"
  "NoModify|REG_DWORD|1"
  "NoRepair|REG_DWORD|1"
  "Publisher|REG_SZ|Torvane"
  "QuietUninstallString|REG_SZ|\"C:\\Program Files\\$PRODUCT\\uninstall.exe\" /S"
  "UninstallString|REG_SZ|\"C:\\Program Files\\$PRODUCT\\uninstall.exe\""
)
check "Uninstall key values" "$(printf '%s\n' "${expected[@]}" | sort | paste -sd ';')" "$values"
estimated=$(drv reg-values "$UNINSTALL_KEY" | sed -nE 's/^EstimatedSize\|REG_DWORD\|([0-9]+)$/\1/p')
check "EstimatedSize is the files' size in KiB (du: $size_kb)" yes \
  "$([ -n "$estimated" ] && [ $((estimated - size_kb)) -ge -8 ] && [ $((estimated - size_kb)) -le 8 ] && echo yes || echo no)"
look_at_netsh
check "firewall rules: neither there to change, both added" "$SETS_AND_ADDS" "$NETSH_CALLS"
check "firewall: both rules, for the installed program" "$(rules_for "$INSTALLED")" "$(rules)"
check "settings untouched" "no key" "$(drv reg-get AutoStart)"
check "a new install is the tray program: no service" none "$(service_state)"

echo "== the installed program"
drv reg-delete-run >/dev/null
if start_ready; then
  check "runs from its installed path" "$INSTALLED" "$(drv program-path)"
  "$WINE_RUN" "$INSTDIR/trv-workstation.exe" discover >"$WORK/discover.log" 2>&1
  check "answers discovery" "Found 1 license server:|  10.77.0.1" \
    "$(tr -d '\r' <"$WORK/discover.log" | grep -E '^(Found|  )' | paste -sd '|')"
  drv command 1005 >/dev/null
  check "Auto Start on" 1 "$(drv reg-get AutoStart)"
  run_entry=$(drv reg-run)
  check "Run entry names the installed program" "REG_SZ $(((${#INSTALLED} + 3) * 2)) \"$INSTALLED\"" "$run_entry"

  echo "== installed again over the running program, silently"
  install_silently upgrade
  wait_program_exit 30
  check "running copy closed: exit code" 0 "$EXIT_CODE"
  check "not started again after a silent install" "not ready" "$(drv wait-ready 10)"
  check "Auto Start still on" 1 "$(drv reg-get AutoStart)"
  check "Run entry intact" "$run_entry" "$(drv reg-run)"
  check "program files" "LICENSE.txt Q7RLICMAN.chm README.txt libgnutls-30.dll libgnutls-COPYING.txt libhogweed-6.dll libmicrohttpd-12.dll libmicrohttpd-COPYING.txt libnettle-8.dll libnettle-COPYING.txt trv-workstation.exe trvlicman-alerts.yml trvlicman-dashboard.json trvlicman-service.exe trvlicman.exe uninstall.exe" \
    "$(listing "$INSTDIR")"
  check "Uninstall key kept" "DisplayVersion|REG_SZ|$version" "$(drv reg-values "$UNINSTALL_KEY" | grep '^DisplayVersion')"
  look_at_netsh
  check "firewall rules changed in place, never removed" "$SETS" "$NETSH_CALLS"
  check "firewall: both rules, not doubled" "$(rules_for "$INSTALLED")" "$(rules)"
fi

echo "== a file in use in another session"
# What a copy running in another session looks like to setup: its exe open,
# and no window on this desktop. Each installed file is marked, to show that
# none was replaced.
stop_program
"$WINE_RUN" reg add "HKLM\\$UNINSTALL_KEY" /v DisplayVersion /d 1.0.0 /f >"$WORK/reg.log" 2>&1
installed_files="LICENSE.txt Q7RLICMAN.chm README.txt libgnutls-30.dll libgnutls-COPYING.txt libhogweed-6.dll libmicrohttpd-12.dll libmicrohttpd-COPYING.txt libnettle-8.dll libnettle-COPYING.txt trv-workstation.exe trvlicman-alerts.yml trvlicman-dashboard.json trvlicman.exe"
mark_files() { for file in $installed_files; do echo "old $file" >"$INSTDIR/$file"; done; }
# The start of each file: its mark, or a replaced file's first bytes.
marks() {
  for file in $installed_files; do
    { head -c 32 "$INSTDIR/$file" 2>/dev/null || echo "no $file"; } | tr -d '\0\n'; echo
  done | paste -sd ';'
}
mark_files
MARKS=$(marks)
run_entry_now=$(drv reg-run)
"$WINE_RUN" "$FILE_HOLDER" "$INSTALLED" 300 >"$WORK/holder.out" 2>&1 &
FILE_HOLDER_PID=$!
if wait_for_text "$WORK/holder.out" holding 30 >/dev/null; then
  look_at_netsh
  for mode in silent wizard; do
    run_setup "$mode"
    check "setup ($mode): exit code" 2 "$SETUP_EXIT"
    [ "$mode" = wizard ] && check "setup ($mode): says which file is in use" yes \
      "$(grep -qF "box: These files of $PRODUCT are in use" <<<"$ANSWERED" && grep -qF 'trvlicman.exe' <<<"$ANSWERED" && echo yes || echo no)"
    check "setup ($mode): no file replaced" "$MARKS" "$(marks)"
    check "setup ($mode): DisplayVersion unchanged" "DisplayVersion|REG_SZ|1.0.0" \
      "$(drv reg-values "$UNINSTALL_KEY" | grep '^DisplayVersion')"
    look_at_netsh
    check "setup ($mode): firewall untouched" "" "$NETSH_CALLS"
  done
  # _?= keeps the uninstaller in the folder, so that its exit code is the
  # run's. NSIS takes it only unquoted and Wine quotes an argument with spaces:
  # the path goes in words, which Wine joins with spaces.
  # shellcheck disable=SC2086
  "$WINE_RUN" "$INSTDIR/uninstall.exe" /S "_?=C:\\Program" "Files\\"$PRODUCT >"$WORK/uninstall.log" 2>&1
  check "uninstall: exit code" 2 "$?"
  check "uninstall: no file removed" "$MARKS" "$(marks)"
  check "uninstall: Uninstall key kept" "DisplayVersion|REG_SZ|1.0.0" \
    "$(drv reg-values "$UNINSTALL_KEY" | grep '^DisplayVersion')"
  check "uninstall: shortcuts kept" "$PRODUCT Help.lnk $PRODUCT.lnk Uninstall $PRODUCT.lnk" "$(listing "$MENU")"
  check "uninstall: Run entry kept" "$run_entry_now" "$(drv reg-run)"
  look_at_netsh
  check "uninstall: firewall untouched" "" "$NETSH_CALLS"
  check "uninstall: rules kept" "$(rules_for "$INSTALLED")" "$(rules)"
else
  check "file holder holds trvlicman.exe" holding "$(tr -d '\r' <"$WORK/holder.out")"
fi
kill "$FILE_HOLDER_PID" 2>/dev/null; wait "$FILE_HOLDER_PID" 2>/dev/null; FILE_HOLDER_PID=
install_silently "once the file is free"
check "every file replaced" "" "$(for file in $installed_files; do grep -lqx "old $file" "$INSTDIR/$file" 2>/dev/null && echo "$file"; done)"
check "DisplayVersion now" "DisplayVersion|REG_SZ|$version" "$(drv reg-values "$UNINSTALL_KEY" | grep '^DisplayVersion')"
look_at_netsh

echo "== installed again over the running program, through the wizard"
if start_ready; then
  run_setup wizard
  check "wizard walked through" done "$WALKED"
  check "an upgrade asks for no folder: pages" "License Agreement|$PAGE_MODE|Installation Complete" "$ANSWERED"
  check "installer exit code" 0 "$SETUP_EXIT"
  wait_program_exit 30
  check "running copy closed: exit code" 0 "$EXIT_CODE"
  check "started again" ready "$(drv wait-ready 60)"
  check "started again from its installed path" "$INSTALLED" "$(drv program-path)"
  check "Auto Start still on" 1 "$(drv reg-get AutoStart)"
  check "Run entry intact" "$run_entry" "$(drv reg-run)"
  look_at_netsh
fi

echo "== uninstall"
"$WINE_RUN" reg add "HKLM\\$RUN_KEY" /v OtherProgram /d "C:\\other.exe" /f >"$WORK/reg.log" 2>&1
# The copy the wizard started, else one of our own.
if [ "$(drv wait-ready 1)" = ready ] || start_ready; then
  [ -n "$PROGRAM_PID" ] || watch_exit
  uninstall_and_wait "$INSTDIR"
  if [ -n "$PROGRAM_PID" ]; then
    wait_program_exit 30
  else
    end_watch
    EXIT_CODE=$(tr -d '\r' <"$WORK/exit-code.out" | sed -n 2p)
  fi
  check "running copy closed: exit code" 0 "$EXIT_CODE"
fi
check "program folder removed" "no folder" "$(listing "$INSTDIR")"
check "start-menu folder removed" "no folder" "$(listing "$MENU")"
check "Uninstall key removed" "no key" "$(drv reg-values "$UNINSTALL_KEY")"
check "Run value removed" missing "$(drv reg-run)"
check "other Run values kept" "OtherProgram|REG_SZ|C:\\other.exe" "$(drv reg-values "$RUN_KEY" | grep '^OtherProgram')"
check "settings key removed" "no key" "$(drv reg-values 'SOFTWARE\TRVLICMAN\KEY')"
check "empty parent key removed" "no key" "$(drv reg-values 'SOFTWARE\TRVLICMAN')"
look_at_netsh
# --remove-data looks for the page's rule by its name, whatever the mode was.
check "both firewall rules removed, the page's looked for" \
  "advfirewall firewall show rule name=\"Torvane License Manager status page\";$DELETES" "$NETSH_CALLS"
check "firewall: no rule left" "" "$(rules)"

echo "== over an install of the 32-bit build"
# What the 32-bit installer leaves (it cannot run here): its files in
# Program Files (x86), its keys in the 32-bit registry view, its rules.
X86_DIR=$DRIVE_C/Program\ Files\ \(x86\)/$PRODUCT
X86_FOLDER="C:\\Program Files (x86)\\$PRODUCT"
X86_INSTALLED="$X86_FOLDER\\trvlicman.exe"
WOW='Software\Wow6432Node'
X86_UNINSTALL_KEY="$WOW\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TorvaneLicenseManager"
X86_RUN_KEY="$WOW\\Microsoft\\Windows\\CurrentVersion\\Run"
mkdir -p "$X86_DIR"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$TRV_DIST_DIR/trvlicman-$version-win32.zip" "$X86_DIR"
echo "32-bit uninstaller" >"$X86_DIR/uninstall.exe"
reg_add() { "$WINE_RUN" reg add "HKLM\\$1" /v "$2" /t "$3" /d "$4" /f >>"$WORK/reg.log" 2>&1; }
reg_add "$X86_UNINSTALL_KEY" DisplayName REG_SZ "$PRODUCT"
reg_add "$X86_UNINSTALL_KEY" DisplayVersion REG_SZ 1.0.0
reg_add "$X86_UNINSTALL_KEY" InstallLocation REG_SZ "$X86_FOLDER"
reg_add "$X86_UNINSTALL_KEY" UninstallString REG_SZ "\"$X86_FOLDER\\uninstall.exe\""
reg_add "$WOW\\TRVLICMAN\\KEY" AutoStart REG_DWORD 1
reg_add "$X86_RUN_KEY" TorvaneLicenseManager REG_SZ "\"$X86_INSTALLED\""
rules_for "$X86_INSTALLED" | tr ';' '\n' >"$NETSH_RULES"
check "32-bit install in place" "DisplayVersion|REG_SZ|1.0.0" "$(drv reg-values "$X86_UNINSTALL_KEY" | grep '^DisplayVersion')"
install_silently "over the 32-bit install"
check "one Uninstall entry, in this build's view" "InstallLocation|REG_SZ|$X86_FOLDER;DisplayVersion|REG_SZ|$version" \
  "$(drv reg-values "$UNINSTALL_KEY" | grep -E '^(InstallLocation|DisplayVersion)' | sort -r | paste -sd ';')"
check "the 32-bit Uninstall entry gone" "no key" "$(drv reg-values "$X86_UNINSTALL_KEY")"
check "installed into the same folder" "LICENSE.txt Q7RLICMAN.chm README.txt libgnutls-30.dll libgnutls-COPYING.txt libhogweed-6.dll libmicrohttpd-12.dll libmicrohttpd-COPYING.txt libnettle-8.dll libnettle-COPYING.txt trv-workstation.exe trvlicman-alerts.yml trvlicman-dashboard.json trvlicman-service.exe trvlicman.exe uninstall.exe" \
  "$(listing "$X86_DIR")"
check "the 64-bit program" 8664 \
  "$(python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(); o = struct.unpack_from("<I", d, 0x3c)[0]; print("%x" % struct.unpack_from("<H", d, o + 4)[0])' "$X86_DIR/trvlicman.exe")"
check "nothing in the 64-bit Program Files" "no folder" "$(listing "$INSTDIR")"
check "Auto Start kept, in this build's view" 1 "$(drv reg-get AutoStart)"
check "Run entry kept, in this build's view" "REG_SZ $(((${#X86_INSTALLED} + 3) * 2)) \"$X86_INSTALLED\"" "$(drv reg-run)"
check "the 32-bit settings gone" "no key" "$(drv reg-values "$WOW\\TRVLICMAN")"
check "the 32-bit Run value gone" "" "$(drv reg-values "$X86_RUN_KEY" | grep '^TorvaneLicenseManager')"
check "firewall: both rules, for the program in that folder" "$(rules_for "$X86_INSTALLED")" "$(rules)"
look_at_netsh
uninstall_and_wait "$X86_DIR"
check "uninstalled: folder removed" "no folder" "$(listing "$X86_DIR")"
check "uninstalled: start-menu folder removed" "no folder" "$(listing "$MENU")"
# view | key
left=(
  "64-bit|$UNINSTALL_KEY" "32-bit|$X86_UNINSTALL_KEY"
  "64-bit|SOFTWARE\\TRVLICMAN" "32-bit|$WOW\\TRVLICMAN"
)
for row in "${left[@]}"; do
  IFS='|' read -r view key <<<"$row"
  check "uninstalled: $view $key" "no key" "$(drv reg-values "$key")"
done
check "uninstalled: no Run value in either view" "" \
  "$({ drv reg-values "$RUN_KEY"; drv reg-values "$X86_RUN_KEY"; } | grep '^TorvaneLicenseManager')"
check "uninstalled: no firewall rule" "" "$(rules)"
look_at_netsh

echo "== service mode"
install_silently "the tray program first"
drv reg-set AutoStart 1
"$WINE_RUN" reg add "HKLM\\$RUN_KEY" /v TorvaneLicenseManager /d "\"$INSTALLED\"" /f >>"$WORK/reg.log" 2>&1
look_at_netsh
TRAY_MENU="$PRODUCT Help.lnk;$PRODUCT.lnk;Uninstall $PRODUCT.lnk"
SERVICE_MENU="Connected workstations.lnk;$PRODUCT Help.lnk;Uninstall $PRODUCT.lnk"
# The console's command line, in the link's own (UTF-16) strings.
link_has() { python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$1" "$2" 2>/dev/null && echo yes || echo no; }
# how | arguments | mode it should be in afterwards
modes=(
  "tray to service|/S /SERVICE|service"
  "silent upgrade keeps the service|/S|service"
  "service to tray|/S /TRAY|tray"
  "tray to service again|/S /SERVICE|service"
)
for row in "${modes[@]}"; do
  IFS='|' read -r how arguments mode <<<"$row"
  read -ra words <<<"$arguments"
  # Over a running service the exe must really be replaced: the installed
  # copy is marked from outside first, and must come back as shipped.
  shipped=""
  if [ "$(service_state)" = RUNNING ]; then
    shipped=$(sha256sum <"$INSTDIR/trvlicman-service.exe")
    printf 'left in place' >>"$INSTDIR/trvlicman-service.exe"
  fi
  "$WINE_RUN" "$setup" "${words[@]}" >"$WORK/setup.log" 2>&1
  check "$how: exit code" 0 "$?"
  [ -z "$shipped" ] || check "$how: the service's exe replaced" "$shipped" "$(sha256sum <"$INSTDIR/trvlicman-service.exe")"
  if [ "$mode" = service ]; then
    wait_service RUNNING 60
    check "$how: the service runs" RUNNING "$(service_state)"
    check "$how: registered with the installed exe" yes \
      "$(drv reg-values "$SERVICE_KEY" | grep -qF "ImagePath|REG_SZ|\"$SERVICE_EXE\"" && echo yes || echo no)"
    check "$how: rules for the service" "$(rules_for "$SERVICE_EXE" service=trvlicman)" "$(rules)"
    check "$how: no tray program at log-on" missing "$(drv reg-run)"
    check "$how: start menu" "$SERVICE_MENU" "$(listing "$MENU" | sed "s/\.lnk /.lnk;/g")"
    check "$how: connected workstations in a console that waits" yes \
      "$(link_has "$MENU/Connected workstations.lnk" "\"$SERVICE_EXE\" --status & pause")"
    check "$how: the page's certificate made beside the settings" "web-tls.crt web-tls.key" \
      "$(listing "$DATA" | tr ' ' '\n' | grep -E '^web-tls' | paste -sd ' ')"
  else
    check "$how: no service" none "$(service_state)"
    check "$how: no service key" "no key" "$(drv reg-values "$SERVICE_KEY")"
    check "$how: no event source" "no key" "$(drv reg-values "$SOURCE_KEY")"
    # The usage history and the page's certificate stay (the uninstall
    # removes them); the service's status goes.
    check "$how: no status of the service" "" \
      "$(listing "$DATA" | tr ' ' '\n' | grep -vxE 'no|folder|history|web-tls\.crt|web-tls\.key' | paste -sd ' ')"
    check "$how: rules for the tray program" "$(rules_for "$INSTALLED" service=any)" "$(rules)"
    check "$how: start menu" "$TRAY_MENU" "$(listing "$MENU" | sed "s/\.lnk /.lnk;/g")"
  fi
done

echo "== the service's status page: /WEBLISTEN= and /WEBTOKENFILE="
printf '0123456789abcdef0123\r\n' >"$DRIVE_C/token.txt"
conf_keys() { tr -d '\r' <"$DATA/trvlicman.conf" 2>/dev/null | grep -v '^#' | paste -sd ';'; }
page_ports() { tr -d '\r' <"$NETSH_RULES" | grep -F 'status page' | grep -oE '(localport|profile)=[a-z0-9,]+' | paste -sd ' '; }
PAGE_KEYS='web-listen = 10.77.0.1:55580;web-token-file = C:\token.txt'
LAN="localport=55580 profile=domain,private"
# how | arguments | exit code | the file's keys | the page rule's ports and profiles
web_installs=(
  "beyond loopback with a token|/S /WEBLISTEN=10.77.0.1:55580 /WEBTOKENFILE=C:\token.txt|0|$PAGE_KEYS|$LAN"
  "a silent upgrade keeps them|/S|0|$PAGE_KEYS|$LAN"
  "a value that is no address|/S /WEBLISTEN=10.77.0.1|5|$PAGE_KEYS|$LAN"
  "a quote inside a value|/S /WEBLISTEN=10.77.0.1:1\"x|2|$PAGE_KEYS|$LAN"
  "a path ending in a backslash|/S /WEBTOKENFILE=C:\token.txt\|2|$PAGE_KEYS|$LAN"
  "open on Public too|/S /WEBPUBLIC=1|0|$PAGE_KEYS|$LAN,public"
  "a silent upgrade keeps Public|/S|0|$PAGE_KEYS|$LAN,public"
  "a Public choice that is neither|/S /WEBPUBLIC=yes|5|$PAGE_KEYS|$LAN,public"
  "back to loopback, Public closed|/S /WEBLISTEN=127.0.0.1:55580 /WEBPUBLIC=0|0|web-listen = 127.0.0.1:55580;web-token-file = C:\token.txt|"
  "beyond loopback again|/S /WEBLISTEN=10.77.0.1:55580|0|$PAGE_KEYS|$LAN"
)
for row in "${web_installs[@]}"; do
  IFS='|' read -r how arguments code keys ports <<<"$row"
  read -ra words <<<"$arguments"
  "$WINE_RUN" "$setup" "${words[@]}" >"$WORK/setup.log" 2>&1
  check "page, $how: exit code" "$code" "$?"
  check "page, $how: the settings file" "$keys" "$(conf_keys)"
  check "page, $how: the page's firewall rule" "$ports" "$(page_ports)"
  wait_service RUNNING 60
done
look_at_netsh
uninstall_and_wait "$INSTDIR"
wait_service none 30
check "uninstalled: no service" none "$(service_state)"
# what | left
service_left=(
  "service key|$(drv reg-values "$SERVICE_KEY")"
  "event source|$(drv reg-values "$SOURCE_KEY")"
  "Uninstall key|$(drv reg-values "$UNINSTALL_KEY")"
  "settings|$(drv reg-values 'SOFTWARE\TRVLICMAN')"
)
for row in "${service_left[@]}"; do
  IFS='|' read -r what left <<<"$row"
  check "uninstalled: no $what" "no key" "$left"
done
check "uninstalled: no status folder" "no folder" "$(listing "$DATA")"
check "uninstalled: program folder removed" "no folder" "$(listing "$INSTDIR")"
check "uninstalled: start-menu folder removed" "no folder" "$(listing "$MENU")"
check "uninstalled: no Run value" missing "$(drv reg-run)"
check "uninstalled: no rule" "" "$(rules)"
look_at_netsh

echo "== a folder planted before the service mode"
. "$here/planted_folder.sh"
plant_service_folder "$DATA"
"$WINE_RUN" "$setup" /S /SERVICE /WEBLISTEN=10.77.0.1:55580 '/WEBTOKENFILE=C:\token.txt' >"$WORK/setup.log" 2>&1
check "planted: exit code" 0 "$?"
wait_service RUNNING 60
# file | what it holds after the install ("gone" when it is not there)
planted=(
  "trvlicman.conf|$PAGE_KEYS"
  "trvlicman.conf.found|$PLANTED"
  "trvlicman.conf.new|gone"
  "history/2026-01-01|forged"
  "token.txt|fedcba9876543210fedc"
)
for row in "${planted[@]}"; do
  IFS='|' read -r name held <<<"$row"
  check "planted: $name" "$held" \
    "$([ -e "$DATA/$name" ] && tr -d '\r' <"$DATA/$name" | grep -v '^#' | paste -sd ';' || echo gone)"
done
check "planted: the page's rule for the setup's port only" "$LAN" "$(page_ports)"
# Not the setup's: the uninstall leaves it, and with it the folder.
rm -f "$DATA/token.txt"
uninstall_and_wait "$INSTDIR"
wait_service none 30
check "planted: uninstalled, no status folder" "no folder" "$(listing "$DATA")"
check "planted: uninstalled, no rule" "" "$(rules)"
look_at_netsh

echo "== a service that cannot be registered or started"
# what | how it is made to fail
SC=$DRIVE_C/windows/system32/sc.exe
cp "$SC" "$WORK/sc.exe"
service_failures=(
  "register|a file where the status folder goes"
  "start|an sc.exe that cannot start it"
)
for row in "${service_failures[@]}"; do
  IFS='|' read -r what how <<<"$row"
  overrides=$WINEDLLOVERRIDES
  case $what in
    register) mkdir -p "$(dirname "$DATA")"; echo "not a folder" >"$DATA" ;;
    start) cp "$FAILING_TOOL" "$SC"; overrides+=";sc.exe=n" ;;
  esac
  WINEDLLOVERRIDES=$overrides "$WINE_RUN" "$setup" /S /SERVICE >"$WORK/setup.log" 2>&1
  status=$?
  cp "$WORK/sc.exe" "$SC"
  check "$how: exit code" 4 "$status"
  check "$how: no service" none "$(service_state)"
  check "$how: no service key" "no key" "$(drv reg-values "$SERVICE_KEY")"
  check "$how: no event source" "no key" "$(drv reg-values "$SOURCE_KEY")"
  check "$how: no rule" "" "$(rules)"
  rm -f "$DATA"
  uninstall_and_wait "$INSTDIR"
  look_at_netsh
done

echo "== a firewall that refuses the rules"
# A failed add must neither pass silently nor cost the rules already there.
export TRV_NETSH_FAIL="add set"
for mode in silent wizard; do
  run_setup "$mode"
  check "new install ($mode): exit code" 3 "$SETUP_EXIT"
  check "new install ($mode): installed all the same" "DisplayVersion|REG_SZ|$version" \
    "$(drv reg-values "$UNINSTALL_KEY" | grep '^DisplayVersion')"
  check "new install ($mode): no rule" "" "$(rules)"
  if [ "$mode" = wizard ]; then
    check "new install ($mode): folder page, then the message" \
      "License Agreement|$PAGE_MODE|$PAGE_FOLDER|box: $PRODUCT is installed, but the firewall rule for UDP TCP port 55555 could not be added" \
      "$(sed -E 's/(could not be added).*/\1/' <<<"$ANSWERED")"
  fi
  TRV_NETSH_FAIL= uninstall_and_wait "$INSTDIR"
done
TRV_NETSH_FAIL= install_silently "before the upgrades"
check "rules there before the upgrades" "$(rules_for "$INSTALLED")" "$(rules)"
look_at_netsh
for mode in silent wizard; do
  run_setup "$mode"
  check "upgrade ($mode): exit code" 3 "$SETUP_EXIT"
  check "upgrade ($mode): the rules there before are kept" "$(rules_for "$INSTALLED")" "$(rules)"
  look_at_netsh
  check "upgrade ($mode): no rule deleted" "" "$(tr ';' '\n' <<<"$NETSH_CALLS" | grep ' delete ')"
  [ "$mode" = wizard ] && check "upgrade ($mode): no folder page, the message" \
    "License Agreement|$PAGE_MODE|box: $PRODUCT is installed, but the firewall rule for UDP TCP port 55555 could not be added" \
    "$(sed -E 's/(could not be added).*/\1/' <<<"$ANSWERED")"
done
export TRV_NETSH_FAIL=

stop_program
trap - EXIT
end_prefix
if [ $FAILURES -eq 0 ]; then echo "all checks passed"; exit 0; fi
echo "$FAILURES check(s) failed"
exit 1
