#!/bin/bash
# Signs FILE (an exe or an MSI package) in place with osslsigncode: the
# certificate in TRV_SIGN_PKCS12, its password read from
# TRV_SIGN_PASSWORD_FILE (never on a command line or in a log), a time stamp
# from TRV_SIGN_TIMESTAMP_URL when set; otherwise the signing time is
# SOURCE_DATE_EPOCH, so that the same commit signs to the same bytes.
#   sign.sh FILE
set -eu
file=$1
args=(sign -pkcs12 "$TRV_SIGN_PKCS12" -readpass "$TRV_SIGN_PASSWORD_FILE" -h sha256
      -n "Torvane License Manager" -i "https://torvane.invalid/trvlicman")
if [ -n "${TRV_SIGN_TIMESTAMP_URL:-}" ]; then
  args+=(-ts "$TRV_SIGN_TIMESTAMP_URL")
else
  args+=(-time "${SOURCE_DATE_EPOCH:-$(date +%s)}")
fi
signed=$file.signed
rm -f "$signed"
if ! osslsigncode "${args[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
  echo "could not sign $file:" >&2
  cat "$signed.log" >&2
  rm -f "$signed" "$signed.log"
  exit 1
fi
rm -f "$signed.log"
mv "$signed" "$file"
