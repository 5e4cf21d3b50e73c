#!/bin/bash
# A server already runs on host B; a new server's probe on host A must find it.
# Usage: second_host_probe.sh SERVER_FOR_B PROBE_COMMAND...
set -u
. "$(dirname "$0")/../support/second_host.sh"
require_test_netns
server=$1; shift
[ "$server" = - ] && server=${TRV_NATIVE_SERVER:-}  # set by ./test for the Windows builds
[ -x "$server" ] || { echo "no server to run on host B: $server" >&2; exit 1; }

log=$(mktemp)
runtime=$(mktemp -d)  # the server's status file, apart from other runs'
trap 'stop_b; rm -rf "$log" "$runtime"' EXIT
start_on_b "$log" env XDG_RUNTIME_DIR="$runtime" "$server"
# The server on B answers discovery once it has logged its start. The
# probe follows at once, most often within the same second as B's own start:
# the two servers must still tell their tokens apart.
wait_for_text "$log" "started: listening" 20 || exit 1

output=$("$@")
echo "$output"
case "$output" in
  *"AnotherServerRunning=1"*) echo "PASS: the running server on host B was found"; exit 0 ;;
  *) echo "FAIL: expected AnotherServerRunning=1" >&2; exit 1 ;;
esac
