#!/bin/bash
# The win64 installer in a fresh Wine prefix of its own: a silent install puts
# the files, shortcuts, Uninstall key and firewall rules in place; the
# installed program runs from there and answers discovery; an install over a
# running copy with Auto Start on closes it and keeps the setting and its Run
# entry; the silent uninstaller closes a running copy and leaves nothing of
# the program behind, and nothing else touched.
#   installer_test.sh WINE_RUN DRIVER NETSH_RECORDER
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
NETSH_RECORDER=$3

# The prefix's wineserver, and with it every socket, lives in this namespace.
export WINEPREFIX=$WORK/prefix
export WINEDLLOVERRIDES="mscoree,mshtml=;netsh.exe=n"  # the stand-in, not Wine's own netsh
HOLDER_PID=
end_prefix() {
  stop_program
  [ -n "$HOLDER_PID" ] && kill "$HOLDER_PID" 2>/dev/null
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
NETSH_LOG=$WORK/netsh.log
cp "$NETSH_RECORDER" "$DRIVE_C/windows/system32/netsh.exe"
export TRV_NETSH_LOG
TRV_NETSH_LOG=$(windows_path "$NETSH_LOG")

# NETSH_CALLS: the netsh calls since the last look, joined by ";".
SEEN=0
look_at_netsh() {
  local all; all=$(tr -d '\r' <"$NETSH_LOG" 2>/dev/null)
  local lines=0; [ -n "$all" ] && lines=$(wc -l <<<"$all")
  NETSH_CALLS=$(tail -n +$((SEEN + 1)) <<<"$all" | paste -sd ';')
  SEEN=$lines
}
UDP_RULE='name="Torvane License Manager (UDP 55555)"'
TCP_RULE='name="Torvane License Manager (TCP 55555)"'
DELETES="advfirewall firewall delete rule $UDP_RULE;advfirewall firewall delete rule $TCP_RULE"
ADDS="advfirewall firewall add rule $UDP_RULE dir=in action=allow protocol=UDP localport=55555 program=\"$INSTALLED\" enable=yes"
ADDS+=";advfirewall firewall add rule $TCP_RULE dir=in action=allow protocol=TCP localport=55555 program=\"$INSTALLED\" enable=yes"

listing() { [ -d "$1" ] && (cd "$1" && ls -A | paste -sd ' ') || echo "no folder"; }
install_silently() {
  "$WINE_RUN" "$setup" /S >"$WORK/setup.log" 2>&1
  check "$1: installer exit code" 0 "$?"
}

echo "== install"
install_silently install
check "program files" "LICENSE.txt Q7RLICMAN.chm README.txt trv-workstation.exe trvlicman-service.exe trvlicman.exe uninstall.exe" \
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
check "firewall rules: earlier ones removed, both added" "$DELETES;$ADDS" "$NETSH_CALLS"
check "settings untouched" "no key" "$(drv reg-get AutoStart)"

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
  check "program files" "LICENSE.txt Q7RLICMAN.chm README.txt trv-workstation.exe trvlicman-service.exe trvlicman.exe uninstall.exe" \
    "$(listing "$INSTDIR")"
  check "Uninstall key kept" "DisplayVersion|REG_SZ|$version" "$(drv reg-values "$UNINSTALL_KEY" | grep '^DisplayVersion')"
  look_at_netsh
  check "firewall rules replaced, not doubled" "$DELETES;$ADDS" "$NETSH_CALLS"
fi

echo "== installed again over the running program, through the wizard"
if start_ready; then
  "$WINE_RUN" "$setup" >"$WORK/setup.log" 2>&1 &
  setup_pid=$!
  check "wizard walked through" done "$(drv click-through "$PRODUCT Setup" 120)"
  deadline=$((SECONDS + 30))
  while kill -0 "$setup_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  kill "$setup_pid" 2>/dev/null
  wait "$setup_pid"
  check "installer exit code" 0 "$?"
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
  # The uninstaller hands over to a copy of itself outside the folder and ends.
  "$WINE_RUN" "$INSTDIR/uninstall.exe" /S >"$WORK/uninstall.log" 2>&1
  deadline=$((SECONDS + 60))
  while { [ -e "$INSTDIR" ] || [ "$(drv reg-values "$UNINSTALL_KEY")" != "no key" ]; } && [ $SECONDS -lt $deadline ]; do
    sleep 0.5
  done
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
check "both firewall rules removed" "$DELETES" "$NETSH_CALLS"

stop_program
trap - EXIT
end_prefix
if [ $FAILURES -eq 0 ]; then echo "all checks passed"; exit 0; fi
echo "$FAILURES check(s) failed"
exit 1
