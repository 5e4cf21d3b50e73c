#!/bin/bash
# The Linux server edition: dist/trvlicman-server_<version>_amd64.deb, built
# with dpkg-deb from the native build, Depends computed by dpkg-shlibdeps.
set -u
cd "$(dirname "$0")/../.."
. tools/lib/env.sh
here=packaging/linux
version=$(project_version)
package=trvlicman-server
maintainer="The Torvane License Manager developers <trvlicman@torvane.invalid>"

install_dependencies || exit 1
missing=()
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v lintian >/dev/null || missing+=(lintian)  # the package's tests run it
command -v systemd-analyze >/dev/null || missing+=(systemd)  # the unit's tests run it
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" || { echo "could not install ${missing[*]}" >&2; exit 1; }
fi

# A release build of its own with Debian's hardening flags.
build=build/deb
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null \
  && cmake --build "$build" -j "${TRV_JOBS:-2}" --target trvlicman-headless trv-workstation >/dev/null || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
doc=$root/usr/share/doc/$package
install -d "$root/DEBIAN" "$root/etc/trvlicman" "$root/usr/sbin" "$root/usr/bin" "$root/lib/systemd/system" \
  "$root/usr/share/man/man1" "$root/usr/share/man/man8" "$doc" "$root/usr/share/trvlicman/prometheus"
install -m 755 "$build/daemon/linux/trvlicman-headless" "$root/usr/sbin/"
install -m 755 "$build/tools/workstation/trv-workstation" "$root/usr/bin/"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/sbin/trvlicman-headless" "$root/usr/bin/trv-workstation"
install -m 644 "$here/trvlicman.service" "$here/trvlicman-certificate.service" "$root/lib/systemd/system/"
# The settings file is the administrator's: dpkg keeps their changes on upgrade.
install -m 644 "$here/trvlicman.conf" "$root/etc/trvlicman/"
echo /etc/trvlicman/trvlicman.conf > "$root/DEBIAN/conffiles"
gzip -9n -c "$here/trvlicman-headless.8" > "$root/usr/share/man/man8/trvlicman-headless.8.gz"
gzip -9n -c "$here/trv-workstation.1" > "$root/usr/share/man/man1/trv-workstation.1.gz"
install -m 644 "$here/copyright" "$doc/"
# The alert rules and the dashboard, for the site's Prometheus and Grafana to load.
install -m 644 "$here/../prometheus/trvlicman-alerts.yml" "$here/../prometheus/trvlicman-dashboard.json" \
  "$root/usr/share/trvlicman/prometheus/"
date=$(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")
printf '%s (%s) stable; urgency=medium\n\n  * Release %s of the Linux server edition.\n\n -- %s  %s\n' \
  trvlicman "$version" "$version" "$maintainer" "$date" | gzip -9n > "$doc/changelog.gz"
chmod 644 "$doc/changelog.gz" "$root"/usr/share/man/man*/*.gz
for script in postinst prerm postrm; do install -m 755 "$here/$script" "$root/DEBIAN/"; done

# dpkg-shlibdeps reads the source package's control file from ./debian.
mkdir -p "$work/src/debian"
printf 'Source: trvlicman\n\nPackage: %s\nArchitecture: amd64\n' "$package" > "$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O "$root/usr/sbin/trvlicman-headless" "$root/usr/bin/trv-workstation" \
  | sed -n 's/^shlibs:Depends=//p') || exit 1
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

cat > "$root/DEBIAN/control" <<CONTROL
Package: $package
Source: trvlicman
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: net
Priority: optional
Description: Torvane License Manager server for a local network
 Keeps track of the workstations of the Torvane desktop application on a
 local network: workstations find the server by a UDP broadcast to port
 55555, join over TCP port 55555, keep their sessions alive and leave.
 .
 This package holds the server as a systemd service (trvlicman.service),
 which logs one line per event to the journal and shows its table with
 "trvlicman-headless --status" and on a status page with JSON and
 Prometheus metrics (loopback only unless set otherwise in
 /etc/trvlicman/trvlicman.conf), and the workstation tool trv-workstation,
 which finds, joins and checks a server from the command line.
CONTROL
(cd "$root" && find usr lib -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"

mkdir -p dist
deb=dist/${package}_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null || exit 1
echo "$deb"
