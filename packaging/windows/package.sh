#!/bin/bash
# The Windows release files in dist/: the installer for the 32-bit program
# (the release build), the same installer for the x86_64 build, and the
# portable zip of the 32-bit program. The files that ship are listed once, in
# files.txt.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tools/lib/env.sh"
cd "$root"

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
command -v makensis >/dev/null || missing+=(nsis)
command -v chmcmd >/dev/null || missing+=(fp-utils)
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

version=$(project_version)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
dist=$root/dist
mkdir -p "$dist"
jobs=${TRV_JOBS:-2}

# stage ARCH: copies the shipped files of that build into build/package/ARCH/files
# and writes the installer's File and Delete lists next to it.
stage() {
  local arch=$1 work=$root/build/package/$1
  local files=$work/files
  rm -rf "$work"; mkdir -p "$files"
  : >"$work/files.nsh"; : >"$work/unfiles.nsh"
  local name source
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
    echo "File \"$files/$name\"" >>"$work/files.nsh"
    echo "Delete \"\$INSTDIR\\$name\"" >>"$work/unfiles.nsh"
  done <"$here/files.txt"
}

installer() {  # installer ARCH
  local work=$root/build/package/$1
  makensis -V2 -NOCD \
    "-DVERSION=$version" "-DARCH=$1" "-DSTAGE=$work/files" \
    "-DFILES=$work/files.nsh" "-DUNFILES=$work/unfiles.nsh" \
    "-DOUTFILE=$dist/trvlicman-$version-$1-setup.exe" \
    "$here/installer.nsi"
}

for arch in win32 win64; do
  say "build $arch"
  cmake --preset "$arch" >/dev/null
  cmake --build --preset "$arch" -j "$jobs" --target trvlicman trvlicman-service trv-workstation trv_help
  stage "$arch"
  say "installer $arch"
  installer "$arch"
done

say "zip win32"
zip=$dist/trvlicman-$version-win32.zip
rm -f "$zip"
(cd "$root/build/package/win32/files" && cmake -E tar cf "$zip" --format=zip -- $(ls))
ls -l "$dist"/trvlicman-"$version"-win*
