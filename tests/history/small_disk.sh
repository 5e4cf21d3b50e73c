#!/bin/bash
# Runs the history's full-disk case on a 64 KiB tmpfs of its own, in a mount
# namespace of its own (root only; skipped otherwise).
set -eu
test_binary=$1
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
  echo "needs root and unshare: skipped"
  exit 77
fi
exec unshare -m bash -c '
  set -eu
  disk=$(mktemp -d)
  mount -t tmpfs -o size=64k,mode=0700 trv-small-disk "$disk"
  status=0
  TRV_SMALL_DISK=$disk "$1" --gtest_filter=StoreTest.AFullDisk || status=$?
  umount "$disk" && rmdir "$disk"
  exit $status
' small-disk "$test_binary"
