#!/bin/bash
# PID 1 of a new pid namespace (started by systemd_boot.sh in new mount, uts
# and ipc namespaces, inside a network namespace of its own) until it becomes
# systemd. Moves itself into a cgroup of its own and opens a cgroup namespace
# there, builds the root: an overlay whose lower layer is / and whose upper
# layer is a tmpfs (the machine's files stay untouched), enters it with
# pivot_root and starts the machine's systemd.
#   systemd_pid1.sh WORKDIR CGROUP      (WORKDIR/root, /rw and /cg exist, empty)
# A step the machine does not allow writes the reason to WORKDIR/unbootable.
set -u
work=$1 cgroup=$2
root=$work/root
unbootable() { echo "$*" > "$work/unbootable"; exit 77; }

if [ "${TRV_PID1_PHASE:-}" != inside ]; then
  mount --make-rprivate / || unbootable "no private mount namespace"
  # A cgroup of its own below the caller's, the root of a new cgroup namespace.
  mount -t cgroup2 -o nosuid,nodev,noexec cgroup2 "$work/cg" || unbootable "no cgroup2 file system"
  own=$(sed -n 's/^0:://p' /proc/self/cgroup)
  mkdir "$work/cg${own%/}/$cgroup" && echo 0 > "$work/cg${own%/}/$cgroup/cgroup.procs" \
    || unbootable "cannot make a cgroup below ${own:-/}"
  umount "$work/cg"
  TRV_PID1_PHASE=inside exec unshare --cgroup -- bash "$0" "$@"
  unbootable "no cgroup namespace"
fi

hostname trv-systemd
mount -t tmpfs -o mode=755,size=2g trv-upper "$work/rw" || unbootable "cannot mount a tmpfs"
mkdir "$work/rw/upper" "$work/rw/work"
mount -t overlay -o "lowerdir=/,upperdir=$work/rw/upper,workdir=$work/rw/work" trv-root "$root" \
  || unbootable "cannot mount an overlay whose lower layer is /"

# The API file systems, as a container manager provides them. /proc/sys and
# /sys are read-only: the machine's kernel settings are not the booted
# system's to change (its PID 1 would raise fs.file-max and fs.nr_open).
mount -t proc -o nosuid,nodev,noexec proc "$root/proc" || unbootable "cannot mount proc"
mount --bind "$root/proc/sys" "$root/proc/sys" && mount -o remount,bind,ro "$root/proc/sys"
[ -e "$root/proc/sysrq-trigger" ] && mount --bind "$root/proc/sysrq-trigger" "$root/proc/sysrq-trigger" &&
  mount -o remount,bind,ro "$root/proc/sysrq-trigger"
mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys" || unbootable "cannot mount sysfs"
mount -t cgroup2 -o nosuid,nodev,noexec cgroup2 "$root/sys/fs/cgroup" || unbootable "cannot mount cgroup2"
mount -t tmpfs -o mode=755,nosuid,size=16m dev "$root/dev"
(
  cd "$root/dev" || exit 1
  mknod -m 666 null c 1 3 && mknod -m 666 zero c 1 5 && mknod -m 666 full c 1 7 &&
    mknod -m 666 random c 1 8 && mknod -m 666 urandom c 1 9 && mknod -m 666 tty c 5 0 || exit 1
  mkdir -m 755 pts && mount -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts pts && ln -s pts/ptmx ptmx
  mkdir -m 1777 shm && mount -t tmpfs -o mode=1777,nosuid,nodev shm shm
  ln -s /proc/self/fd fd; ln -s fd/0 stdin; ln -s fd/1 stdout; ln -s fd/2 stderr
  # PID 1 writes its console here; the caller keeps it as the boot log.
  touch console && mount --bind "$work/console" console
) || unbootable "cannot make /dev"
mount -t tmpfs -o mode=755,nosuid,nodev run "$root/run"
mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"
# The upper layer, where every change the booted system makes to its files
# lands, for the caller to look at.
mkdir -m 700 "$root/run/trv-upper" && mount --bind "$work/rw/upper" "$root/run/trv-upper"

# The booted system, changed in the upper layer only: its own machine id, no
# file systems from fstab, no policy-rc.d (a container image's, which would
# keep apt from starting services), and a small boot: terminals, udev, timers,
# kernel settings and whatever this machine enables itself are masked.
tr -d '-' < /proc/sys/kernel/random/uuid > "$root/etc/machine-id"
echo "# the booted test system mounts nothing from fstab" > "$root/etc/fstab"
rm -f "$root/usr/sbin/policy-rc.d"
units=$root/etc/systemd/system
mkdir -p "$units"
mask=(getty.target getty@.service serial-getty@.service console-getty.service container-getty@.service
      systemd-udevd.service systemd-udevd-control.socket systemd-udevd-kernel.socket
      systemd-udev-trigger.service systemd-udev-settle.service systemd-sysctl.service
      systemd-timesyncd.service systemd-networkd.service systemd-networkd-wait-online.service
      networking.service ifupdown-wait-online.service)
for unit in "$root"/lib/systemd/system/*.timer "$root"/etc/systemd/system/*.timer "$units"/*.wants/*; do
  [ -e "$unit" ] || [ -L "$unit" ] || continue
  case ${unit##*/} in *.target) continue ;; esac
  mask+=("${unit##*/}")
done
for unit in "${mask[@]}"; do ln -sfn /dev/null "$units/$unit"; done

cd "$root" || unbootable "no root"
mkdir -p .trv-old-root
pivot_root . .trv-old-root || unbootable "pivot_root failed"
cd /
umount -l /.trv-old-root && rmdir /.trv-old-root
# Shared propagation within this namespace, as a container manager sets it
# up (systemd does it itself only on a real machine): a service's credentials
# are mounted in a helper's namespace of their own and reach /run/credentials
# only through propagation; with private mounts every service would see an
# empty folder of root's there. The caller's mounts stay private to it.
mount --make-rshared / || unbootable "cannot make / shared"

# The machine's own kernel is off limits: no modules, clock, raw I/O or
# accounting; what systemd needs for its services stays.
exec setpriv --bounding-set -sys_module,-sys_time,-sys_rawio,-sys_pacct,-syslog,-wake_alarm,-mac_admin,-mac_override,-block_suspend \
  env -i container=trv-test TERM=dumb LANG=C.UTF-8 /lib/systemd/systemd --log-target=console --show-status=no
