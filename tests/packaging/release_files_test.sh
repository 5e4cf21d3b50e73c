#!/bin/bash
# The release files in $TRV_DIST_DIR: SHA256SUMS names every other file there,
# once, and each sum is right; the Windows files packed twice, at different
# times and from different staging folders, are the same bytes.
#   release_files_test.sh   (the builds that ./package made; TRV_DIST_DIR set)
set -u
[ -n "${TRV_DIST_DIR:-}" ] || { echo "TRV_DIST_DIR not set (./test sets it after ./package): skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
WORK=$(mktemp -d /tmp/trv-release.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0
check() {
  if [ "$2" == "$3" ]; then echo "PASS: $1"; else echo "FAIL: $1: expected [$2], got [$3]"; FAILURES=$((FAILURES + 1)); fi
}

sums=$TRV_DIST_DIR/SHA256SUMS
files=$(cd "$TRV_DIST_DIR" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort | paste -sd ' ')
check "SHA256SUMS: every release file, once" "$files" "$(sed -E 's/^[0-9a-f]{64}  //' "$sums" 2>/dev/null | LC_ALL=C sort | paste -sd ' ')"
check "SHA256SUMS: the sums match" ok "$(cd "$TRV_DIST_DIR" && sha256sum --quiet -c SHA256SUMS >"$WORK/sums.log" 2>&1 && echo ok || cat "$WORK/sums.log")"

# pack ONE and TWO a few seconds apart, staged in different folders.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
for run in one two; do
  TRV_PACK_WORK=$WORK/stage-$run "$root/packaging/windows/pack.sh" "$WORK/$run" >"$WORK/pack-$run.log" 2>&1
  check "pack.sh ($run): exit code" 0 "$?"
  [ $run = one ] && sleep 2
done
for file in "$WORK"/one/*; do
  name=$(basename "$file")
  check "$name: the same bytes both times" same "$(cmp -s "$file" "$WORK/two/$name" && echo same || cmp "$file" "$WORK/two/$name" 2>&1)"
done

if [ $FAILURES -eq 0 ]; then echo "all checks passed"; exit 0; fi
echo "$FAILURES check(s) failed"
exit 1
