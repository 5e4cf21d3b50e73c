#!/bin/bash
# Packs the built Windows programs (build/win32 and build/win64) into OUT:
# the NSIS installer and the MSI package of each build, and the portable zip
# of the 32-bit build. The files that ship are listed once, in files.txt.
#   pack.sh OUT
# With TRV_SIGN_PKCS12 and TRV_SIGN_PASSWORD_FILE set (TRV_SIGN_TIMESTAMP_URL
# optional), every exe, both uninstallers, the installers and the MSI
# packages are signed. Times inside the files come from SOURCE_DATE_EPOCH
# (package.sh sets it to the commit's time). The files are staged in
# TRV_PACK_WORK (default build/package).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tools/lib/env.sh"
out=$(mkdir -p "$1" && cd "$1" && pwd)
work_root=${TRV_PACK_WORK:-$root/build/package}
version=$(project_version)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
: "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}"
export SOURCE_DATE_EPOCH

sign=
if [ -n "${TRV_SIGN_PKCS12:-}" ]; then
  [ -f "$TRV_SIGN_PKCS12" ] || { echo "TRV_SIGN_PKCS12: no file $TRV_SIGN_PKCS12" >&2; exit 1; }
  [ -f "${TRV_SIGN_PASSWORD_FILE:-}" ] || { echo "TRV_SIGN_PASSWORD_FILE must name the certificate's password file" >&2; exit 1; }
  export TRV_SIGN_PKCS12 TRV_SIGN_PASSWORD_FILE TRV_SIGN_TIMESTAMP_URL=${TRV_SIGN_TIMESTAMP_URL:-}
  sign=$here/sign.sh
  say "signing with $(basename "$TRV_SIGN_PKCS12")${TRV_SIGN_TIMESTAMP_URL:+, time-stamped by $TRV_SIGN_TIMESTAMP_URL}"
else
  say "unsigned: set TRV_SIGN_PKCS12 and TRV_SIGN_PASSWORD_FILE to sign the Windows files"
fi

# stage ARCH: copies the shipped files of that build into $work_root/ARCH/files
# (programs without their debugging data, exes signed, times fixed) and
# writes the installers' lists of them next to it.
stage() {
  local arch=$1 work=$work_root/$1
  local strip; strip=$([ "$arch" = win32 ] && echo i686 || echo x86_64)-w64-mingw32-strip
  local files=$work/files
  rm -rf "$work"; mkdir -p "$files"
  echo '!macro SHIPPED_FILES action' >"$work/files.nsh"
  : >"$work/components.wxs"; : >"$work/refs.wxs"
  local name source id
  while read -r name source; do
    case "$name" in ''|'#'*) continue ;; esac
    case "$source" in
      build/*) source=$root/build/$arch/${source#build/} ;;
      *) source=$root/$source ;;
    esac
    [ -f "$source" ] || { echo "missing: $source" >&2; return 1; }
    case "$name" in
      *.txt) sed -e "s/@VERSION@/$version/g" -e 's/\r$//' -e 's/$/\r/' "$source" >"$files/$name" ;;
      *) cp "$source" "$files/$name" ;;
    esac
    # The build tree keeps the debugging data; users need not download it.
    case "$name" in *.exe|*.dll) "$strip" --strip-debug "$files/$name" ;; esac
    case "$name" in *.exe) [ -z "$sign" ] || "$sign" "$files/$name" ;; esac
    chmod 644 "$files/$name"
    touch -d "@$SOURCE_DATE_EPOCH" "$files/$name"
    echo "  !insertmacro \${action} \"$name\"" >>"$work/files.nsh"
    id=$(tr -c 'A-Za-z0-9\n' '_' <<<"$name")
    echo "<Component Id=\"c_$id\" Guid=\"*\" Win64=\"\$(var.Win64)\"><File Id=\"f_$id\" Name=\"$name\" Source=\"files/$name\" KeyPath=\"yes\"/></Component>" >>"$work/components.wxs"
    echo "<ComponentRef Id=\"c_$id\"/>" >>"$work/refs.wxs"
  done <"$here/files.txt"
  echo '!macroend' >>"$work/files.nsh"
}

installer() {  # installer ARCH
  local work=$work_root/$1
  makensis -V2 -NOCD \
    "-DVERSION=$version" "-DARCH=$1" "-DSTAGE=$work/files" "-DFILES=$work/files.nsh" \
    ${sign:+"-DSIGN=$sign"} \
    "-DOUTFILE=$out/trvlicman-$version-$1-setup.exe" \
    "$here/installer.nsi"
}

# A name-based UUID: the same for the same words, on every machine.
uuid_of() { python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.NAMESPACE_URL, sys.argv[1])).upper())' "$1"; }

msi() {  # msi ARCH
  local arch=$1 work=$work_root/$1 wixarch programs system win64
  case "$arch" in
    win64) wixarch=x64 programs=ProgramFiles64Folder system=System64Folder win64=yes ;;
    win32) wixarch=x86 programs=ProgramFilesFolder system=SystemFolder win64=no ;;
  esac
  python3 - "$here" "$work" <<'PY'
import os, re, sys
here, work = sys.argv[1:3]
read = lambda path: open(path, encoding="utf-8").read()
text = read(os.path.join(here, "product.wxs"))
text = text.replace("<!-- @FILES@ -->", read(os.path.join(work, "components.wxs")))
text = text.replace("<!-- @FILE_REFS@ -->", read(os.path.join(work, "refs.wxs")))
if os.path.exists(os.path.join(work, "files", "trvlicman-service.exe")):
    service = read(os.path.join(here, "product-service.wxs"))
    actions = service.split("<!-- @ACTIONS@ -->")[1].split("<!-- @SEQUENCE@ -->")[0]
    sequence = service.split("<!-- @SEQUENCE@ -->")[1]
    text = re.sub(r"<!-- @SERVICE_CONDITION@ -->.*<!-- @END_SERVICE_CONDITION@ -->", "", text, flags=re.S)
    text = text.replace("<!-- @SERVICE_ACTIONS@ -->", actions).replace("<!-- @SERVICE_SEQUENCE@ -->", sequence)
open(os.path.join(work, "product.wxs"), "w", encoding="utf-8").write(text)
PY
  local package=$out/trvlicman-$version-$arch.msi
  wixl -a "$wixarch" -o "$package" \
    -D "Version=$version" -D "Win64=$win64" \
    -D "ProgramFilesFolder=$programs" -D "SystemFolder=$system" \
    -D "ProductCode=$(uuid_of "https://torvane.invalid/trvlicman/product/$arch/$version")" \
    -D "UpgradeCode=$(uuid_of "https://torvane.invalid/trvlicman/upgrade/$arch")" \
    "$work/product.wxs"
  # wixl writes an Execute="rollback" action as an immediate one, which
  # would run at once instead of when the install fails: each gets the
  # in-script and rollback bits (0x400 | 0x100) here.
  local action type
  while IFS=$'\t' read -r action type; do
    msibuild "$package" -q "UPDATE \`CustomAction\` SET \`Type\` = $((type | 0x500)) WHERE \`Action\` = '$action'"
  done < <(join -t $'\t' \
             <(python3 -c 'import re, sys; print("\n".join(re.findall(r"<CustomAction\s+Id=\"([^\"]+)\"[^>]*Execute=\"rollback\"", open(sys.argv[1]).read())))' \
                 "$work/product.wxs" | LC_ALL=C sort) \
             <(msiinfo export "$package" CustomAction | tr -d '\r' | tail -n +4 | cut -f1,2 | LC_ALL=C sort))
  python3 "$here/msi_fixed_summary.py" "$package" "$SOURCE_DATE_EPOCH"
  [ -z "$sign" ] || "$sign" "$package"
}

for arch in win32 win64; do
  stage "$arch"
  say "installer $arch"
  installer "$arch"
  say "msi $arch"
  msi "$arch"
done

say "zip win32"
python3 - "$out/trvlicman-$version-win32.zip" "$work_root/win32/files" "$SOURCE_DATE_EPOCH" <<'PY'
# Sorted entries with the same time and mode, whoever packs them when.
import os, sys, time, zipfile
out, folder, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980
with zipfile.ZipFile(out, "w") as archive:
    for name in sorted(os.listdir(folder)):
        entry = zipfile.ZipInfo(name, stamp)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o100644 << 16
        with open(os.path.join(folder, name), "rb") as source:
            archive.writestr(entry, source.read())
PY
ls -l "$out"/trvlicman-"$version"-win*
