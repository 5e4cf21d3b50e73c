#!/bin/bash
# The win64 MSI package under Wine's msiexec, in a fresh prefix of its own:
# refused over an install by the setup program; a firewall that refuses the rules fails the install and
# rolls it back; a package of a lower version is installed, then upgraded
# (one entry in Apps & features, the rules not doubled, the program's
# settings kept); files, shortcuts, Apps & features entry and rules are in
# place; the older package is then refused; the uninstall leaves nothing of
# the program, and other Run entries alone. SERVICE=1 registers and starts
# the service, with the rules for its exe and the status page's settings
# (WEB_LISTEN, WEB_TOKEN_FILE; refused ones fail the install); its uninstall
# leaves nothing; an upgrade without SERVICE keeps a service install a service.
# The service mode's actions run in one defined order; a folder planted before
# it is not trusted; a start that fails after the settings action rolls them
# back; a repair keeps the rules on the service; a property value that would
# break the exe's command line is refused before anything changes.
#   msi_test.sh WINE_RUN DRIVER NETSH_RECORDER FAILING_TOOL
set -u
[ -n "${TRV_DIST_DIR:-}" ] || { echo "TRV_DIST_DIR not set (./test sets it after ./package): skipped"; exit 77; }
command -v msibuild >/dev/null && command -v msiinfo >/dev/null || { echo "msitools missing (./package installs it)"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../tools/lib/env.sh"
version=$(project_version)
msi=$TRV_DIST_DIR/trvlicman-$version-win64.msi
[ -f "$msi" ] || { echo "no $msi"; exit 1; }

PRODUCT="Torvane License Manager"
INSTALLED="C:\\Program Files\\$PRODUCT\\trvlicman.exe"
. "$here/../shell/lib.sh" "$1" "$INSTALLED" "$2"
NETSH_RECORDER=$3 FAILING_TOOL=$4

export WINEPREFIX=$WORK/prefix
export WINEDLLOVERRIDES="mscoree,mshtml=;netsh.exe=n"  # the stand-in, not Wine's own netsh
HOLDER_PID=
end_prefix() {
  [ -n "$HOLDER_PID" ] && kill "$HOLDER_PID" 2>/dev/null
  "$(wine_server)" -k 2>/dev/null
  rm -rf "$WORK"
}
trap end_prefix EXIT
mkdir -p "$WINEPREFIX"
DISPLAY= "$WINE_RUN" wineboot.exe -i >"$WORK/wineboot.log" 2>&1
"$(wine_server)" -w
"$(wine_server)" -p </dev/null >/dev/null 2>&1
"$WINE_RUN" "$DRIVER" hold </dev/null >/dev/null 2>&1 &
HOLDER_PID=$!

DRIVE_C=$WINEPREFIX/drive_c
INSTDIR=$DRIVE_C/Program\ Files/$PRODUCT
# Wine's msi puts per-machine shortcuts into the user's Start menu (Windows
# into the all-users one, for ALLUSERS=1); one of them, and only one.
MENUS=("$DRIVE_C/ProgramData/Microsoft/Windows/Start Menu/Programs/$PRODUCT"
       "$DRIVE_C/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$PRODUCT")
menu() { for folder in "${MENUS[@]}"; do [ -d "$folder" ] && echo "$folder"; done; }
UNINSTALL='Software\Microsoft\Windows\CurrentVersion\Uninstall'
NETSH_LOG=$WORK/netsh.log NETSH_RULES=$WORK/rules
cp "$NETSH_RECORDER" "$DRIVE_C/windows/system32/netsh.exe"
export TRV_NETSH_LOG TRV_NETSH_RULES TRV_NETSH_FAIL=
TRV_NETSH_LOG=$(windows_path "$NETSH_LOG")
TRV_NETSH_RULES=$(windows_path "$NETSH_RULES")
: >"$NETSH_RULES"
rules() { tr -d '\r' <"$NETSH_RULES" | paste -sd ';'; }
UDP_RULE='name="Torvane License Manager (UDP 55555)"'
TCP_RULE='name="Torvane License Manager (TCP 55555)"'
RULES="advfirewall firewall add rule $UDP_RULE dir=in action=allow protocol=UDP localport=55555 program=\"$INSTALLED\" enable=yes"
RULES+=";advfirewall firewall add rule $TCP_RULE dir=in action=allow protocol=TCP localport=55555 program=\"$INSTALLED\" enable=yes"
listing() { [ -d "$1" ] && (cd "$1" && ls -A | paste -sd ' ') || echo "no folder"; }
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name {print $2}'; }
msiexec() {  # msiexec ARGUMENTS...: its exit code in MSIEXEC_EXIT
  "$WINE_RUN" msiexec "$@" >"$WORK/msiexec.log" 2>&1
  MSIEXEC_EXIT=$?
}
# Exit codes arrive cut to 8 bits (1603 as 67), and Wine fails a custom
# action with 1627 where Windows says 1603: a failure is what counts.
outcome() { [ "$MSIEXEC_EXIT" = 0 ] && echo "succeeded" || echo "failed"; }
PACKAGE=$(windows_path "$msi")
CODE=$(property "$msi" ProductCode)
FILES="LICENSE.txt Q7RLICMAN.chm README.txt libgnutls-30.dll libgnutls-COPYING.txt libhogweed-6.dll libmicrohttpd-12.dll libmicrohttpd-COPYING.txt libnettle-8.dll libnettle-COPYING.txt trv-workstation.exe trvlicman-alerts.yml trvlicman-dashboard.json trvlicman-service.exe trvlicman.exe"

# A lower version of the same package, as the release before this one: its
# version, its product code, and the versions its upgrade rows look for.
UPGRADE_CODE=$(property "$msi" UpgradeCode)
older=$WORK/older.msi
OLD_CODE="{00000000-0000-4000-8000-000000000001}"
cp "$msi" "$older"
msibuild "$older" -q "UPDATE Property SET Value='1.0.0' WHERE Property='ProductVersion'" \
  && msibuild "$older" -q "UPDATE Property SET Value='$OLD_CODE' WHERE Property='ProductCode'" \
  && msibuild "$older" -q "DELETE FROM \`Upgrade\`" \
  && msibuild "$older" -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$UPGRADE_CODE', '1.0.0', 1, 'WIX_UPGRADE_DETECTED')" \
  && msibuild "$older" -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$UPGRADE_CODE', '1.0.0', 2, 'WIX_DOWNGRADE_DETECTED')" \
  && msibuild "$older" -s "$PRODUCT" Torvane "x64;1033" "{00000000-0000-4000-8000-000000000002}" \
  || { echo "FAIL: could not make the older package"; exit 1; }
check "older package: version" 1.0.0 "$(property "$older" ProductVersion)"
check "the same upgrade code" "$(property "$msi" UpgradeCode)" "$(property "$older" UpgradeCode)"
check "per-machine" 1 "$(property "$msi" ALLUSERS)"

echo "== the order of the actions"
sequence=$(msiinfo export "$msi" InstallExecuteSequence | tr -d '\r' | tail -n +4)
check "no two actions share a place" "" "$(cut -f3 <<<"$sequence" | sort | uniq -d | paste -sd ' ')"
place() { awk -F'\t' -v action="$1" '$1 == action {print $3}' <<<"$sequence"; }
# what | the actions in the order they must run (a rollback action before the one it undoes)
orders=(
  "service mode: folder, settings and certificate, then the service|InstallFiles WebSettingsUndo WebSettings MakeCertificate ServiceRollback ServiceRegister ServiceStart"
  "the service's removal can be undone once its exe is back|ServiceRemoveUndoStart ServiceRemoveUndo ServiceRemove RemoveFiles"
  "no tray program at log-on in service mode|RestoreRunEntry ServiceRemoveRunEntry"
)
# wixl makes them immediate actions, which pack.sh mends: each would
# otherwise run at once, whether the install fails or not.
custom_type() { msiinfo export "$msi" CustomAction | tr -d '\r' | awk -F'\t' -v action="$1" '$1 == action {print $2}'; }
for action in FirewallRollbackUdp FirewallRollbackTcp WebSettingsUndo ServiceRollback ServiceRemoveUndo ServiceRemoveUndoStart; do
  type=$(custom_type "$action")
  check "$action runs only when the install fails" yes \
    "$([ -n "$type" ] && [ $((type & 0x500)) = $((0x500)) ] && echo yes || echo no)"
done
for row in "${orders[@]}"; do
  IFS='|' read -r what actions <<<"$row"
  places=$(for action in $actions; do place "$action"; done | paste -sd ' ')
  check "$what" "$places" "$(tr ' ' '\n' <<<"$places" | sort -n | paste -sd ' ')"
  check "$what: every action there" "$(wc -w <<<"$actions")" "$(wc -w <<<"$places")"
done

echo "== refused"
# A value ending in a backslash would escape the closing quote on the exe's
# command line, a quote would end it early.
# what | msiexec arguments | set up before | undone after
refusals=(
  "over an install by the setup program|/i $PACKAGE /qn|reg add HKLM\\$UNINSTALL\\TorvaneLicenseManager /v InstallLocation /d C:\\x /f|reg delete HKLM\\$UNINSTALL\\TorvaneLicenseManager /f"
  "a token file's path ending in a backslash|/i $PACKAGE SERVICE=1 WEB_LISTEN=10.77.0.1:55580 WEB_TOKEN_FILE=C:\\token.txt\\ /qn||"
  "a listen value ending in a backslash|/i $PACKAGE SERVICE=1 WEB_LISTEN=127.0.0.1:55580\\ /qn||"
  "a quote inside a value|/i $PACKAGE SERVICE=1 WEB_LISTEN=\"127.0.0.1:1\"\"x\" /qn||"
  "a public choice ending in a backslash|/i $PACKAGE SERVICE=1 WEB_PUBLIC=1\\ /qn||"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r what arguments before after <<<"$row"
  read -ra words <<<"$before"
  [ -z "$before" ] || "$WINE_RUN" "${words[@]}" >>"$WORK/reg.log" 2>&1
  read -ra words <<<"$arguments"
  : >"$NETSH_LOG"
  msiexec "${words[@]}"
  check "$what: install failed" failed "$(outcome)"
  check "$what: nothing installed" "no folder|no key" "$(listing "$INSTDIR")|$(drv reg-values "$UNINSTALL\\$CODE")"
  # Refused before the actions: not installed and rolled back.
  check "$what: no netsh run" "" "$(tr -d '\r' <"$NETSH_LOG")"
  read -ra words <<<"$after"
  [ -z "$after" ] || "$WINE_RUN" "${words[@]}" >>"$WORK/reg.log" 2>&1
done
check "firewall untouched" "" "$(rules)"

echo "== a firewall that refuses the rules"
TRV_NETSH_FAIL="add" msiexec /i "$PACKAGE" /qn
check "install failed" failed "$(outcome)"
check "rolled back: no files" "no folder" "$(listing "$INSTDIR")"
check "rolled back: no entry" "no key" "$(drv reg-values "$UNINSTALL\\$CODE")"
check "rolled back: no rule" "" "$(rules)"

echo "== the release before"
msiexec /i "$(windows_path "$older")" /qn
check "exit code" 0 "$MSIEXEC_EXIT"
check "entry" "DisplayVersion|REG_SZ|1.0.0" "$(drv reg-values "$UNINSTALL\\$OLD_CODE" | grep '^DisplayVersion')"
check "rules" "$RULES" "$(rules)"
# The program's own: the Auto Start setting, its Run entry, and someone else's.
RUN_KEY='Software\Microsoft\Windows\CurrentVersion\Run'
drv reg-set AutoStart 1
"$WINE_RUN" reg add "HKLM\\$RUN_KEY" /v TorvaneLicenseManager /d "\"$INSTALLED\"" /f >>"$WORK/reg.log" 2>&1
"$WINE_RUN" reg add "HKLM\\$RUN_KEY" /v OtherProgram /d "C:\\other.exe" /f >>"$WORK/reg.log" 2>&1
run_entry=$(drv reg-run)

echo "== upgraded to this release"
msiexec /i "$PACKAGE" /qn
check "exit code" 0 "$MSIEXEC_EXIT"
check "the older entry gone" "no key" "$(drv reg-values "$UNINSTALL\\$OLD_CODE")"
values=$(drv reg-values "$UNINSTALL\\$CODE" | grep -E '^(DisplayName|DisplayVersion|Publisher|InstallLocation|NoModify|NoRepair)\|' | sort | paste -sd ';')
expected=(
  "DisplayName|REG_SZ|$PRODUCT"
  "DisplayVersion|REG_SZ|$version"
  "InstallLocation|REG_SZ|C:\\Program Files\\$PRODUCT\\"
  "NoModify|REG_DWORD|1"
  "NoRepair|REG_DWORD|1"
  "Publisher|REG_SZ|Torvane"
)
check "Apps & features entry" "$(printf '%s\n' "${expected[@]}" | sort | paste -sd ';')" "$values"
check "program files" "$FILES" "$(listing "$INSTDIR")"
# shortcut | what it starts
shortcuts=(
  "$PRODUCT.lnk|C:\\Program Files\\$PRODUCT\\trvlicman.exe"
  "$PRODUCT Help.lnk|C:\\Program Files\\$PRODUCT\\Q7RLICMAN.chm"
  "Uninstall $PRODUCT.lnk|msiexec.exe"
)
MENU=$(menu)
check "start-menu shortcuts" "$PRODUCT Help.lnk;$PRODUCT.lnk;Uninstall $PRODUCT.lnk" "$(listing "$MENU" | sed "s/\.lnk /.lnk;/g")"
for row in "${shortcuts[@]}"; do
  IFS='|' read -r link target <<<"$row"
  check "$link points at $target" yes "$(grep -aqiF "$target" "$MENU/$link" 2>/dev/null && echo yes || echo no)"
done
check "rules: replaced, not doubled" "$RULES" "$(rules)"
check "Auto Start kept" 1 "$(drv reg-get AutoStart)"
check "Run entry kept" "$run_entry" "$(drv reg-run)"

echo "== the release before, over this one"
msiexec /i "$(windows_path "$older")" /qn
check "refused" failed "$(outcome)"
check "this release stays" "DisplayVersion|REG_SZ|$version" "$(drv reg-values "$UNINSTALL\\$CODE" | grep '^DisplayVersion')"

echo "== uninstall"
msiexec /x "$PACKAGE" /qn
check "exit code" 0 "$MSIEXEC_EXIT"
check "program folder removed" "no folder" "$(listing "$INSTDIR")"
check "start-menu folder removed" "" "$(menu)"
check "entry removed" "no key" "$(drv reg-values "$UNINSTALL\\$CODE")"
check "shortcuts' key removed" "no key" "$(drv reg-values 'Software\Torvane')"
check "no rule left" "" "$(rules)"
check "settings removed" "no key" "$(drv reg-values 'SOFTWARE\TRVLICMAN')"
check "Run entry removed" missing "$(drv reg-run)"
check "other Run values kept" "OtherProgram|REG_SZ|C:\\other.exe" "$(drv reg-values "$RUN_KEY" | grep '^OtherProgram')"

echo "== service mode"
SERVICE_EXE="C:\\Program Files\\$PRODUCT\\trvlicman-service.exe"
SERVICE_KEY='System\CurrentControlSet\Services\trvlicman'
SOURCE_KEY='System\CurrentControlSet\Services\EventLog\Application\Torvane License Manager'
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
SERVICE_RULES="advfirewall firewall add rule $UDP_RULE dir=in action=allow protocol=UDP localport=55555 program=\"$SERVICE_EXE\" service=trvlicman enable=yes"
SERVICE_RULES+=";advfirewall firewall add rule $TCP_RULE dir=in action=allow protocol=TCP localport=55555 program=\"$SERVICE_EXE\" service=trvlicman enable=yes"
# as the tray program's Auto Start leaves it
"$WINE_RUN" reg add "HKLM\\$RUN_KEY" /v TorvaneLicenseManager /d "\"$INSTALLED\"" /f >>"$WORK/reg.log" 2>&1
PAGE_RULE="advfirewall firewall add rule name=\"Torvane License Manager status page\" dir=in action=allow protocol=TCP localport=55580 program=\"$SERVICE_EXE\" service=trvlicman profile=domain,private enable=yes"
printf '0123456789abcdef0123\r\n' >"$DRIVE_C/token.txt"
conf_keys() { tr -d '\r' <"$DATA/trvlicman.conf" 2>/dev/null | grep -v '^#' | paste -sd ';'; }

. "$here/planted_folder.sh"
plant_service_folder "$DATA"

# A start that fails after the settings action: the install rolls back, and
# the settings file and the page's rule with it.
cp "$DRIVE_C/windows/system32/sc.exe" "$WORK/sc.exe"
cp "$FAILING_TOOL" "$DRIVE_C/windows/system32/sc.exe"
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;sc.exe=n" msiexec /i "$PACKAGE" SERVICE=1 WEB_LISTEN=10.77.0.1:55580 'WEB_TOKEN_FILE=C:\token.txt' /qn
cp "$WORK/sc.exe" "$DRIVE_C/windows/system32/sc.exe"
check "a start that fails: the install fails" failed "$(outcome)"
# Wine's rollback takes the installed files away before it runs the rollback
# actions (Windows runs those first, last one first), so the exe's fail here.
# They are run as Windows would: each of the exe's rollback actions placed
# between the files' install and the failed start, last first, with the
# command line of the package's table and the exe from the package.
msiextract -C "$WORK/extracted" "$msi" >/dev/null
EXTRACTED=$(find "$WORK/extracted" -name trvlicman-service.exe | head -1)
files_at=$(place InstallFiles) failed_at=$(place ServiceStart)
msiinfo export "$msi" CustomAction | tr -d '\r' | tail -n +4 |
  while IFS=$'\t' read -r action type source target; do
    at=$(place "$action")
    [ $((type & 0x500)) = $((0x500)) ] && [ $((type & 0x3f)) = 18 ] && [ "$source" = f_trvlicman_service_exe ] &&
      [ -n "$at" ] && [ "$at" -gt "$files_at" ] && [ "$at" -lt "$failed_at" ] && printf '%s\t%s\n' "$at" "$target"
  done | sort -rn | while IFS=$'\t' read -r _ target; do
    read -ra words <<<"$target"
    "$WINE_RUN" "$EXTRACTED" "${words[@]}" >>"$WORK/rollback.log" 2>&1 </dev/null
  done
check "a start that fails: no service" none "$(service_state)"
check "a start that fails: no settings file" no "$([ -e "$DATA/trvlicman.conf" ] && echo yes || echo no)"
check "a start that fails: no rule" "" "$(rules)"

# what was planted | what is there after the service mode's install
planted=(
  "trvlicman.conf|gone: set aside"
  "trvlicman.conf.found|$PLANTED"
  "trvlicman.conf.new|gone"
  "history/2026-01-01|forged"
  "token.txt|fedcba9876543210fedc"
)
planted_after() {  # the files the table names, as the rows say them
  for row in "${planted[@]}"; do
    IFS='|' read -r name _ <<<"$row"
    case "$name" in
      trvlicman.conf) [ -e "$DATA/$name" ] && echo "$name|there" || echo "$name|gone: set aside" ;;
      *) [ -e "$DATA/$name" ] && echo "$name|$(tr -d '\r' <"$DATA/$name" | paste -sd ';')" || echo "$name|gone" ;;
    esac
  done
}
check "the planted folder after the failed install" "$(printf '%s\n' "${planted[@]}")" "$(planted_after)"

# The status page's settings: refused ones fail the install, which rolls back.
msiexec /i "$PACKAGE" SERVICE=1 WEB_LISTEN=10.77.0.1 /qn
check "page settings refused: the install fails" failed "$(outcome)"
check "page settings refused: no service" none "$(service_state)"
check "page settings refused: no settings file" no "$([ -e "$DATA/trvlicman.conf" ] && echo yes || echo no)"
msiexec /i "$PACKAGE" SERVICE=1 WEB_LISTEN=10.77.0.1:55580 'WEB_TOKEN_FILE=C:\token.txt' /qn
check "exit code" 0 "$MSIEXEC_EXIT"
wait_service RUNNING 60
check "the service runs" RUNNING "$(service_state)"
check "registered by its exe" yes \
  "$(drv reg-values "$SERVICE_KEY" | grep -qF "ImagePath|REG_SZ|\"$SERVICE_EXE\"" && echo yes || echo no)"
check "the page's settings: the setup's, not the planted ones" 'web-listen = 10.77.0.1:55580;web-token-file = C:\token.txt' \
  "$(conf_keys)"
check "rules for the service's exe, and the page's beyond loopback, not open on Public" "$SERVICE_RULES;$PAGE_RULE" "$(rules)"
check "no tray program at log-on" missing "$(drv reg-run)"
check "the planted folder after the install" \
  "$(printf '%s\n' "${planted[@]}" | sed 's/^trvlicman.conf|gone: set aside$/trvlicman.conf|there/')" "$(planted_after)"
# A repair (msiexec /f, here as its properties: Wine's /f fails) is given
# no SERVICE: the rules stay on the service, the page's too.
msiexec /i "$PACKAGE" REINSTALL=ALL REINSTALLMODE=omus /qn
check "repair: exit code" 0 "$MSIEXEC_EXIT"
# The 55555 rules are deleted and added again, so they come after the page's.
check "repair: the rules stay the service's" "$PAGE_RULE;$SERVICE_RULES" "$(rules)"
wait_service RUNNING 60
# Not the setup's: the uninstall leaves it, and with it the folder.
rm -f "$DATA/token.txt"
msiexec /x "$PACKAGE" /qn
check "uninstall: exit code" 0 "$MSIEXEC_EXIT"
check "uninstall: no service" none "$(service_state)"
check "uninstall: no service key" "no key" "$(drv reg-values "$SERVICE_KEY")"
check "uninstall: no event source" "no key" "$(drv reg-values "$SOURCE_KEY")"
check "uninstall: no status folder" "no folder" "$(listing "$DATA")"
check "uninstall: program folder removed" "no folder" "$(listing "$INSTDIR")"
check "uninstall: no rule left" "" "$(rules)"

echo "== service mode kept by an upgrade without SERVICE"
# As a silent upgrade pushed to every server is given: no property.
msiexec /i "$(windows_path "$older")" SERVICE=1 /qn
check "the release before as a service: exit code" 0 "$MSIEXEC_EXIT"
wait_service RUNNING 60
msiexec /i "$PACKAGE" /qn
check "upgrade: exit code" 0 "$MSIEXEC_EXIT"
wait_service RUNNING 60
check "upgrade: the service runs" RUNNING "$(service_state)"
check "upgrade: registered by the new exe" yes \
  "$(drv reg-values "$SERVICE_KEY" | grep -qF "ImagePath|REG_SZ|\"$SERVICE_EXE\"" && echo yes || echo no)"
check "upgrade: rules for the service's exe" "$SERVICE_RULES" "$(rules)"
check "upgrade: no tray program at log-on" missing "$(drv reg-run)"
msiexec /x "$PACKAGE" /qn
check "upgrade: uninstall" 0 "$MSIEXEC_EXIT"
check "upgrade: uninstall leaves no service" none "$(service_state)"

trap - EXIT
end_prefix
if [ $FAILURES -eq 0 ]; then echo "all checks passed"; exit 0; fi
echo "$FAILURES check(s) failed"
exit 1
