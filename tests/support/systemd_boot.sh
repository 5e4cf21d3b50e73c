# Boots this machine's systemd as PID 1 of new pid, mount, uts, ipc and cgroup
# namespaces, inside a network namespace the caller made, on an overlay of /
# (see systemd_pid1.sh). Source it; functions only.
#   sd_boot NETNS WORKDIR    boots and waits until systemctl is-system-running
#                            answers; 77 with the reason in SD_SKIP where the
#                            machine cannot boot it, 1 with SD_ERROR otherwise
#   sd_run COMMAND...        runs COMMAND in the booted system as root
# In the booted system, /run/trv-upper is the overlay's upper layer: every
# file the booted system has made or changed outside /run and /tmp.
#   sd_shutdown              powers it off (bounded; killed after 30 s) and
#                            removes its cgroups; safe to call more than once
SD_PID=        # the booted systemd, as this machine's pid
SD_UNSHARE=    # its parent
SD_WORK=
SD_CGROUP=
SD_SKIP=
SD_ERROR=

sd_boot() {
  local netns=$1
  SD_WORK=$2
  SD_SKIP= SD_ERROR=
  [ "$(id -u)" = 0 ] || { SD_SKIP="not root"; return 77; }
  [ -x /lib/systemd/systemd ] || { SD_SKIP="systemd is not installed"; return 77; }
  local tool
  for tool in unshare nsenter pivot_root setpriv mknod; do
    command -v $tool >/dev/null || { SD_SKIP="$tool is missing"; return 77; }
  done
  mkdir -p "$SD_WORK/root" "$SD_WORK/rw" "$SD_WORK/cg" || { SD_ERROR="cannot make $SD_WORK"; return 1; }
  : > "$SD_WORK/console"
  SD_CGROUP=trv-systemd-$$-$RANDOM
  local pid1_script
  pid1_script=$(dirname "${BASH_SOURCE[0]}")/systemd_pid1.sh
  nsenter --net="/run/netns/$netns" -- \
    unshare --pid --mount --uts --ipc --propagation private --kill-child -- \
    bash "$pid1_script" "$SD_WORK" "$SD_CGROUP" </dev/null >"$SD_WORK/pid1.log" 2>&1 &
  SD_UNSHARE=$!
  SD_PID=
  # Running until systemctl answers (degraded is fine: the booted system
  # is a copy of a machine that was not made for it).
  local state deadline=$((SECONDS + 120))
  while [ $SECONDS -lt $deadline ]; do
    if [ -s "$SD_WORK/unbootable" ]; then
      SD_SKIP=$(cat "$SD_WORK/unbootable"); wait "$SD_UNSHARE" 2>/dev/null; SD_UNSHARE= SD_PID=
      return 77
    fi
    if ! kill -0 "$SD_UNSHARE" 2>/dev/null; then
      SD_UNSHARE= SD_PID=
      # Namespaces refused (a container without the privilege, say).
      if grep -qE '^(unshare|nsenter): .*(Operation not permitted|Permission denied)' "$SD_WORK/pid1.log"; then
        SD_SKIP="no namespaces here: $(head -n 1 "$SD_WORK/pid1.log")"
        return 77
      fi
      SD_ERROR="systemd ended during the boot: $(tail -n 20 "$SD_WORK/pid1.log" "$SD_WORK/console")"
      return 1
    fi
    # unshare's child that is PID 1 in its namespace, systemd once it has
    # set up (a child that is not, the shell's own before unshare runs, is passed by).
    if [ -z "$SD_PID" ]; then
      local child
      for child in $(cat "/proc/$SD_UNSHARE/task/$SD_UNSHARE/children" 2>/dev/null); do
        [ "$(awk '/^NSpid:/ { print $NF }' "/proc/$child/status" 2>/dev/null)" = 1 ] && SD_PID=$child
      done
    fi
    if [ -n "$SD_PID" ] && [ "$(cat "/proc/$SD_PID/comm" 2>/dev/null)" = systemd ]; then
      state=$(timeout 10 nsenter --target "$SD_PID" --mount --uts --ipc --net --pid --cgroup --root --wd \
              -- systemctl is-system-running 2>&1)
      case $state in running|degraded) return 0 ;; esac
    fi
    sleep 0.5
  done
  SD_ERROR="systemd did not finish its boot within 120 s (PID 1: ${SD_PID:-none} $(cat "/proc/$SD_PID/comm" 2>/dev/null),\
 its parent: $SD_UNSHARE $(tr '\0' ' ' < "/proc/$SD_UNSHARE/cmdline" 2>/dev/null) with $(cat "/proc/$SD_UNSHARE/task/$SD_UNSHARE/children" 2>/dev/null);\
 state: ${state:-none}): $(tail -n 20 "$SD_WORK/pid1.log" "$SD_WORK/console")"
  return 1
}

sd_run() {
  timeout "${SD_TIMEOUT:-60}" nsenter --target "$SD_PID" --mount --uts --ipc --net --pid --cgroup --root --wd -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root TERM=dumb "$@"
}

sd_shutdown() {
  if [ -n "$SD_UNSHARE" ] && kill -0 "$SD_UNSHARE" 2>/dev/null; then
    # SIGRTMIN+4 asks systemd to power off; in a container it then exits.
    [ -n "$SD_PID" ] && kill -s RTMIN+4 "$SD_PID" 2>/dev/null
    local i
    for i in $(seq 1 300); do kill -0 "$SD_UNSHARE" 2>/dev/null || break; sleep 0.1; done
    # Whatever is left: the end of PID 1 ends its whole pid namespace.
    [ -n "$SD_PID" ] && kill -9 "$SD_PID" 2>/dev/null
    kill -9 "$SD_UNSHARE" 2>/dev/null
    wait "$SD_UNSHARE" 2>/dev/null
  fi
  SD_UNSHARE= SD_PID=
  if [ -n "$SD_CGROUP" ]; then
    # The cgroups are empty once the namespace's processes are gone; removed
    # leaves first, from a mount namespace of its own.
    unshare --mount --propagation private -- bash -c '
      mount -t cgroup2 cgroup2 "$1" || exit 0
      top=$1$(sed -n "s/^0:://p" /proc/self/cgroup); top=${top%/}/$2
      for i in $(seq 1 50); do
        [ -d "$top" ] || break
        find "$top" -depth -type d -exec rmdir {} + 2>/dev/null
        sleep 0.1
      done
      [ -d "$top" ] && echo "could not remove the cgroup $top" >&2
      umount "$1"' _ "$SD_WORK/cg" "$SD_CGROUP"
    SD_CGROUP=
  fi
  return 0
}
