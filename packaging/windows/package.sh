#!/bin/bash
# The Windows release files in dist/: for the 32-bit program (the release
# build) and the x86_64 build, an NSIS installer and an MSI package each, and
# the portable zip of the 32-bit program. Builds both presets and hands over
# to pack.sh, which packs (and signs, when a certificate is configured).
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
command -v wixl >/dev/null || missing+=(wixl)
command -v msiinfo >/dev/null || missing+=(msitools)
command -v osslsigncode >/dev/null || missing+=(osslsigncode)
command -v python3 >/dev/null || missing+=(python3)
# tools/build-microhttpd, run by the configure of both presets
command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
command -v make >/dev/null || missing+=(make)
command -v xz >/dev/null || missing+=(xz-utils)
command -v openssl >/dev/null || missing+=(openssl)  # the signing test makes its certificate with it
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

jobs=${TRV_JOBS:-2}
for arch in win32 win64; do
  say "build $arch"
  cmake --preset "$arch" >/dev/null
  cmake --build --preset "$arch" -j "$jobs" --target trvlicman trvlicman-service trv-workstation trv_help
done
"$here/pack.sh" "$root/dist"
