#!/bin/bash
# Packing with a code-signing certificate (a throw-away one made here, no
# time-stamp server): osslsigncode accepts the signature of both installers,
# both MSI packages, every exe in the zip and the uninstaller that the win64
# installer writes (installed under Wine in a prefix of the test's own); a
# signed file changed afterwards is refused; the password never shows in the
# output. Without a certificate, packing says once that the files are unsigned.
#   signing_test.sh WINE_RUN   (the builds that ./package made; TRV_DIST_DIR set)
set -u
[ -n "${TRV_DIST_DIR:-}" ] || { echo "TRV_DIST_DIR not set (./test sets it after ./package): skipped"; exit 77; }
WINE_RUN=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tools/lib/env.sh"
version=$(project_version)
for tool in openssl osslsigncode makensis wixl; do
  command -v "$tool" >/dev/null || { echo "$tool missing (./package installs it)"; exit 1; }
done
WORK=$(mktemp -d /tmp/trv-signing.XXXXXX)
cleanup() {
  WINEPREFIX=$WORK/prefix "$(wine_server)" -k 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
FAILURES=0
check() {
  if [ "$2" == "$3" ]; then echo "PASS: $1"; else echo "FAIL: $1: expected [$2], got [$3]"; FAILURES=$((FAILURES + 1)); fi
}
verify() {
  osslsigncode verify -CAfile "$WORK/cert.pem" -in "$1" >"$WORK/verify.log" 2>&1 && echo verified || echo refused
}

# A certificate for code signing that lives as long as this test.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/key.pem" -out "$WORK/cert.pem" -days 2 \
  -subj "/CN=Torvane test signing" -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  >"$WORK/openssl.log" 2>&1
password=$(openssl rand -hex 16)
printf '%s' "$password" >"$WORK/password"
openssl pkcs12 -export -inkey "$WORK/key.pem" -in "$WORK/cert.pem" -out "$WORK/cert.p12" \
  -passout "file:$WORK/password" >>"$WORK/openssl.log" 2>&1 || { cat "$WORK/openssl.log"; exit 1; }

echo "== signed"
# Signed now, within the certificate's life; no time-stamp server is asked.
env -u TRV_SIGN_TIMESTAMP_URL TRV_SIGN_PKCS12="$WORK/cert.p12" TRV_SIGN_PASSWORD_FILE="$WORK/password" \
  SOURCE_DATE_EPOCH="$(date +%s)" TRV_PACK_WORK="$WORK/stage" \
  "$root/packaging/windows/pack.sh" "$WORK/signed" >"$WORK/pack.log" 2>&1
check "pack.sh: exit code" 0 "$?"
check "the password never in the output" no "$(grep -qF "$password" "$WORK/pack.log" && echo yes || echo no)"
check "says it signs, and not that it does not" "1 0" \
  "$(grep -c 'signing with cert.p12' "$WORK/pack.log") $(grep -c 'unsigned: set' "$WORK/pack.log")"
mkdir -p "$WORK/zip"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$WORK/signed/trvlicman-$version-win32.zip" "$WORK/zip"
signed=(
  "$WORK/signed/trvlicman-$version-win32-setup.exe" "$WORK/signed/trvlicman-$version-win64-setup.exe"
  "$WORK/signed/trvlicman-$version-win32.msi" "$WORK/signed/trvlicman-$version-win64.msi"
  "$WORK/zip/trvlicman.exe" "$WORK/zip/trv-workstation.exe"
)
for file in "${signed[@]}"; do check "$(basename "$file"): signature" verified "$(verify "$file")"; done

# The uninstaller is made when the installer runs: install, then look at it.
export WINEPREFIX=$WORK/prefix WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
DISPLAY= "$WINE_RUN" wineboot.exe -i >"$WORK/wineboot.log" 2>&1
DISPLAY= "$WINE_RUN" "$WORK/signed/trvlicman-$version-win64-setup.exe" /S >"$WORK/setup.log" 2>&1
uninstaller="$WINEPREFIX/drive_c/Program Files/Torvane License Manager/uninstall.exe"
check "installed uninstall.exe: signature" verified "$([ -f "$uninstaller" ] && verify "$uninstaller" || echo "not installed")"

# file | a byte changed at this fraction of its length
tampered=(
  "$WORK/signed/trvlicman-$version-win64-setup.exe|0.5"
  "$WORK/signed/trvlicman-$version-win64.msi|0.5"
  "$WORK/zip/trvlicman.exe|0.3"
)
for row in "${tampered[@]}"; do
  IFS='|' read -r file at <<<"$row"
  copy=$WORK/tampered-$(basename "$file")
  python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); i = int(len(d) * float(sys.argv[2])); d[i] ^= 0xFF; open(sys.argv[3], "wb").write(d)' \
    "$file" "$at" "$copy"
  check "$(basename "$file") changed after signing" refused "$(verify "$copy")"
done

echo "== unsigned"
env -u TRV_SIGN_PKCS12 -u TRV_SIGN_PASSWORD_FILE TRV_PACK_WORK="$WORK/stage" \
  "$root/packaging/windows/pack.sh" "$WORK/unsigned" >"$WORK/pack.log" 2>&1
check "pack.sh: exit code" 0 "$?"
check "says once that the files are unsigned" 1 "$(grep -c 'unsigned: set TRV_SIGN_PKCS12' "$WORK/pack.log")"
check "installer: no signature" refused "$(verify "$WORK/unsigned/trvlicman-$version-win64-setup.exe")"

if [ $FAILURES -eq 0 ]; then echo "all checks passed"; exit 0; fi
echo "$FAILURES check(s) failed"
exit 1
