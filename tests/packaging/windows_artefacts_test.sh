#!/bin/bash
# The 32-bit release files, looked at without running them: the zip holds
# exactly the portable set; the programs and the installer are 32-bit x86;
# the server may use 4 GiB of address space with a 256 KiB stack reserve per
# thread; the programs carry no debugging data and need no DLL that Windows
# does not bring.
#   windows_artefacts_test.sh OBJDUMP   (i686 objdump; the files from $TRV_DIST_DIR)
set -u
OBJDUMP=$1
[ -n "${TRV_DIST_DIR:-}" ] || { echo "TRV_DIST_DIR not set (./test sets it after ./package): skipped"; exit 77; }
version=$(sed -nE 's/^project\(trvlicman VERSION ([0-9.]+).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
zip=$TRV_DIST_DIR/trvlicman-$version-win32.zip
setup32=$TRV_DIST_DIR/trvlicman-$version-win32-setup.exe
setup64=$TRV_DIST_DIR/trvlicman-$version-win64-setup.exe
WORK=$(mktemp -d /tmp/trv-artefacts.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0
check() {
  if [ "$2" == "$3" ]; then echo "PASS: $1"; else echo "FAIL: $1: expected [$2], got [$3]"; FAILURES=$((FAILURES + 1)); fi
}

for file in "$zip" "$setup32" "$setup64"; do
  check "$(basename "$file") exists" yes "$([ -s "$file" ] && echo yes || echo no)"
done

listing=$(python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip" 2>&1)
check "zip: exactly the portable set" "LICENSE.txt Q7RLICMAN.chm README.txt libgnutls-30.dll libgnutls-COPYING.txt libhogweed-6.dll libmicrohttpd-12.dll libmicrohttpd-COPYING.txt libnettle-8.dll libnettle-COPYING.txt trv-workstation.exe trvlicman-alerts.yml trvlicman-dashboard.json trvlicman-service.exe trvlicman.exe" "$listing"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$WORK" 2>/dev/null

format() { "$OBJDUMP" -f "$1" 2>&1 | sed -nE 's/.*file format (.*)/\1/p'; }
# file | format objdump reports
formats=(
  "$WORK/trvlicman.exe|pei-i386"
  "$WORK/trv-workstation.exe|pei-i386"
  "$WORK/trvlicman-service.exe|pei-i386"
  "$WORK/libmicrohttpd-12.dll|pei-i386"
  "$WORK/libgnutls-30.dll|pei-i386"
  "$WORK/libnettle-8.dll|pei-i386"
  "$WORK/libhogweed-6.dll|pei-i386"
  "$setup32|pei-i386"
)
for row in "${formats[@]}"; do
  IFS='|' read -r file expected <<<"$row"
  check "$(basename "$file"): PE32 for i386" "$expected" "$(format "$file")"
done

# Debugging data stays in the build tree: it made the programs several times larger.
for file in trvlicman.exe trv-workstation.exe trvlicman-service.exe libmicrohttpd-12.dll libgnutls-30.dll; do
  check "$file: no debugging data" "" "$("$OBJDUMP" -h "$WORK/$file" 2>&1 | awk '$2 ~ /^\.debug_/ {printf "%s ", $2}')"
done

# The two servers: a thread per session.
for program in trvlicman.exe trvlicman-service.exe; do
  header=$("$OBJDUMP" -p "$WORK/$program" 2>&1)
  check "$program: large address aware" yes \
    "$(grep -qi 'large address aware' <<<"$header" && echo yes || echo no)"
  check "$program: stack reserve" 00040000 "$(awk '$1 == "SizeOfStackReserve" {print $2}' <<<"$header")"
done

# What every supported Windows brings, and the DLLs that ship beside the
# service; anything else would have to ship too.
system_dlls=" advapi32.dll bcrypt.dll comctl32.dll crypt32.dll gdi32.dll iphlpapi.dll kernel32.dll msvcrt.dll ncrypt.dll ole32.dll oleaut32.dll shell32.dll user32.dll ws2_32.dll libmicrohttpd-12.dll libgnutls-30.dll libnettle-8.dll libhogweed-6.dll "
for program in trvlicman.exe trvlicman-service.exe trv-workstation.exe libmicrohttpd-12.dll libgnutls-30.dll libnettle-8.dll libhogweed-6.dll; do
  imports=$("$OBJDUMP" -p "$WORK/$program" 2>&1 | sed -nE 's/^\s*DLL Name: (.*)/\1/p' | tr 'A-Z' 'a-z' | sort -u)
  others=
  for dll in $imports; do [[ $system_dlls == *" $dll "* ]] || others+="$dll "; done
  check "$program: imports DLLs ($(echo $imports))" "" "$others"
  check "$program: imports something" yes "$([ -n "$imports" ] && echo yes || echo no)"
done

if [ $FAILURES -eq 0 ]; then echo "all checks passed"; exit 0; fi
echo "$FAILURES check(s) failed"
exit 1
