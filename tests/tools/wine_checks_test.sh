#!/bin/bash
# run_exe's second run, with a stand-in for Wine that ends the first runs as
# the case says (quietly, or saying why) and then answers.
#   wine_checks_test.sh WINE_CHECKS
set -u
. "$1"
wine_work wine-checks
trap 'rm -rf "$WORK"' EXIT
FAILS=0
WINE_RUN=$WORK/fake-wine EXE=service.exe
cat >"$WINE_RUN" <<'FAKE'
#!/bin/bash
# FAKE_QUIET_LEFT: a file holding how many more runs end with FAKE_QUIET_END
# and say nothing; the others say "said" and end with FAKE_END.
echo run >>"$FAKE_LOG"
left=$(cat "$FAKE_QUIET_LEFT")
if [ "$left" -gt 0 ]; then
  echo $((left - 1)) >"$FAKE_QUIET_LEFT"
  exit "$FAKE_QUIET_END"
fi
printf 'said\r\n'
exit "$FAKE_END"
FAKE
chmod +x "$WINE_RUN"

# name | quiet runs first | their status | then the status | wanted STATUS | wanted OUT | runs
cases=(
  "says_and_fails_once|0|-|2|2|said|1"
  "says_and_succeeds_once|0|-|0|0|said|1"
  "quiet_failure_runs_again|1|1|3|3|said|2"
  "quiet_success_stands|1|0|0|0||1"
  "quiet_failure_twice_stands|2|1|0|1||2"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name quiet quiet_end end want_status want_out want_runs <<<"$row"
  export FAKE_LOG=$WORK/log FAKE_QUIET_LEFT=$WORK/quiet FAKE_QUIET_END=$quiet_end FAKE_END=$end
  : >"$FAKE_LOG"; echo "$quiet" >"$FAKE_QUIET_LEFT"
  run_exe --status >/dev/null
  runs=$(wc -l <"$FAKE_LOG")
  if [ "$STATUS" = "$want_status" ] && [ "$OUT" = "$want_out" ] && [ "$runs" = "$want_runs" ]; then
    echo "PASS: $name"
  else
    echo "FAIL: $name: status $STATUS (want $want_status), out [$OUT] (want [$want_out]), runs $runs (want $want_runs)"
    FAILS=$((FAILS + 1))
  fi
done
[ $FAILS = 0 ]
