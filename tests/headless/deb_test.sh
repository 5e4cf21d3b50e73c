#!/bin/bash
# The Debian package that ./package writes: its contents, control fields,
# maintainer scripts, lintian, the unit, and the binaries taken out of it
# serving in the test namespace (installed on a booted systemd:
# systemd_deb_test.sh). Skipped (77) without TRV_DIST_DIR, which only
# ./test's package stage sets.
# Usage: deb_test.sh SOURCE_DIR
[ -n "${TRV_DIST_DIR:-}" ] || { echo "TRV_DIST_DIR is not set (no package stage): skipped"; exit 77; }
version=$(sed -nE 's/^project\(trvlicman VERSION ([0-9.]+).*/\1/p' "$1/CMakeLists.txt")
deb=$TRV_DIST_DIR/trvlicman-server_${version}_amd64.deb
[ -f "$deb" ] || { echo "FAIL: $deb is missing"; exit 1; }

ROOT=$(mktemp -d)
dpkg-deb -x "$deb" "$ROOT/x" || { echo "FAIL: dpkg-deb -x"; exit 1; }
source "$(dirname "$0")/../workstation/lib.sh" "$ROOT/x/usr/bin/trv-workstation" "$ROOT/x/usr/sbin/trvlicman-headless"
trap 'cleanup; rm -rf "$ROOT"' EXIT

check() {  # check NAME CONDITION_COMMAND...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; FAILURES=$((FAILURES + 1)); fi
}
field() { dpkg-deb -f "$deb" "$1"; }

# Contents: exactly these files (directories aside).
expected="./etc/trvlicman/trvlicman.conf
./lib/systemd/system/trvlicman-certificate.service
./lib/systemd/system/trvlicman.service
./usr/bin/trv-workstation
./usr/sbin/trvlicman-headless
./usr/share/doc/trvlicman-server/changelog.gz
./usr/share/doc/trvlicman-server/copyright
./usr/share/man/man1/trv-workstation.1.gz
./usr/share/man/man8/trvlicman-headless.8.gz
./usr/share/trvlicman/prometheus/trvlicman-alerts.yml
./usr/share/trvlicman/prometheus/trvlicman-dashboard.json"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
check contents [ "$files" = "$expected" ]
[ "$files" = "$expected" ] || diff <(echo "$expected") <(echo "$files")
check owned_by_root [ -z "$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')" ]
check server_executable [ -x "$ROOT/x/usr/sbin/trvlicman-headless" ]

# Control fields.
check package_name [ "$(field Package)" = trvlicman-server ]
check version [ "$(field Version)" = "$version" ]
check architecture [ "$(field Architecture)" = amd64 ]
# dpkg-shlibdeps' versioned libraries, nothing hand-written.
# (A Debian revision where the library's symbols file names one.)
check depends_computed grep -qE '^libc6 \(>= [0-9.]+\), libgcc-s1 \(>= [0-9.]+\), libgnutls30 \(>= [0-9.]+\), libmicrohttpd12 \(>= [0-9.]+(-[0-9]+)?\), libstdc\+\+6 \(>= [0-9.]+\)$' <<<"$(field Depends)"
check settings_conffile [ "$(dpkg-deb -e "$deb" "$ROOT/conffiles-check" && cat "$ROOT/conffiles-check/conffiles")" = /etc/trvlicman/trvlicman.conf ]
check maintainer grep -qE '^.+ <[^@ ]+@[^@ ]+>$' <<<"$(field Maintainer)"
check description [ -n "$(field Description)" ]

# Maintainer scripts enable and start the service the Debian way.
dpkg-deb -e "$deb" "$ROOT/control"
check postinst_enables grep -q "deb-systemd-helper enable 'trvlicman.service'" "$ROOT/control/postinst"
check postinst_starts grep -q "deb-systemd-invoke \$action 'trvlicman.service'" "$ROOT/control/postinst"
check prerm_stops grep -q "deb-systemd-invoke stop 'trvlicman.service'" "$ROOT/control/prerm"
check postrm_purges grep -q "deb-systemd-helper purge 'trvlicman.service'" "$ROOT/control/postrm"
for script in postinst prerm postrm; do check "${script}_syntax" sh -n "$ROOT/control/$script"; done

# lintian: no errors (the warnings are in the output for the record).
lintian_out=$(lintian --pedantic -I "$deb" 2>&1)
echo "$lintian_out" | sed 's/^/     lintian: /'
check lintian_no_errors [ -z "$(grep '^E: ' <<<"$lintian_out")" ]

# The unit: no warning from systemd-analyze verify (its command pointed at the
# extracted binary, which verify wants to find), and an exposure level of at most 2.0.
sed "s|^ExecStart=/usr/sbin/|ExecStart=$ROOT/x/usr/sbin/|" "$ROOT/x/lib/systemd/system/trvlicman.service" > "$ROOT/trvlicman.service"
verify_out=$(systemd-analyze verify --man=no "$ROOT/trvlicman.service" 2>&1)
check unit_verifies [ -z "$verify_out" ]
[ -z "$verify_out" ] || echo "$verify_out"
exposure=$(systemd-analyze security --offline=true "$ROOT/trvlicman.service" 2>&1 | sed -nE 's/.*Overall exposure level for trvlicman.service: ([0-9.]+).*/\1/p')
echo "     exposure level: $exposure"
check unit_exposure_at_most_2 awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }'
for key in Type=notify DynamicUser=yes RuntimeDirectory=trvlicman StateDirectory=trvlicman Restart=on-failure \
           After=network-online.target Wants=network-online.target; do
  check "unit_$key" grep -qx "$key" "$ROOT/x/lib/systemd/system/trvlicman.service"
done
sed "s|^ExecStart=/usr/sbin/|ExecStart=$ROOT/x/usr/sbin/|" "$ROOT/x/lib/systemd/system/trvlicman-certificate.service" \
  > "$ROOT/trvlicman-certificate.service"
verify_out=$(systemd-analyze verify --man=no "$ROOT/trvlicman-certificate.service" 2>&1)
check certificate_unit_verifies [ -z "$verify_out" ]
[ -z "$verify_out" ] || echo "$verify_out"

# The extracted binaries serve: the tool's check passes, --status shows a
# joined workstation, SIGTERM ends the server with exit 0.
start_server
run_case extracted_check_passes 0 "All steps passed" "FAILED" "$WORKSTATION" check 127.0.0.1
"$WORKSTATION" join PKG 127.0.0.1 > "$WORK/join.out" 2>&1 &
joined=$!
wait_for_text "$WORK/join.out" "Joined the license server"
shown=0
for _ in $(seq 1 30); do "$SERVER" --status | grep -qx "PKG  (127.0.0.1)" && { shown=1; break; }; sleep 0.1; done
check extracted_status_shows_joined [ $shown = 1 ]
kill -TERM $joined; wait $joined
kill -TERM "$SERVER_PID"; wait "$SERVER_PID"; rc=$?; SERVER_PID=
check extracted_sigterm_exit_0 [ $rc = 0 ]
finish
