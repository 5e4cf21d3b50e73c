#!/bin/bash
# wine-gtest's verdicts, with a stand-in for Wine that writes the report it is
# told to (or none) and then exits or is killed as the case says.
#   wine_gtest_test.sh WINE_GTEST
set -u
WRAPPER=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

cat >"$WORK/fake-wine" <<'FAKE'
#!/bin/bash
# FAKE_REPORT: passed | failed | cut | none; FAKE_END: exit code or "kill";
# FAKE_KILLS_LEFT: a file holding how many more runs are killed (listing);
# FAKE_QUIET_LEFT: a file holding how many more runs end before GoogleTest
# begins, with FAKE_QUIET_END (an exit code or "kill").
echo "run $*" >>"$FAKE_LOG"
if [ -n "${FAKE_QUIET_LEFT:-}" ]; then
  left=$(cat "$FAKE_QUIET_LEFT")
  if [ "$left" -gt 0 ]; then
    echo $((left - 1)) >"$FAKE_QUIET_LEFT"
    [ "$FAKE_QUIET_END" = kill ] && kill -KILL $$
    exit "$FAKE_QUIET_END"
  fi
fi
for arg in "$@"; do
  case $arg in
    --gtest_output=json:*)
      file=${arg#--gtest_output=json:}
      file=${file#Z:}; file=${file//\\//}  # as Wine maps drive Z:
      case $FAKE_REPORT in
        passed) echo '{"tests": 2, "failures": 0, "disabled": 0, "errors": 0, "testsuites": []}' >"$file" ;;
        failed) echo '{"tests": 2, "failures": 1, "disabled": 0, "errors": 0, "testsuites": []}' >"$file" ;;
        cut) printf '{"tests": 2, "fail' >"$file" ;;
      esac ;;&
    --gtest_filter=*) printf '[==========] Running 1 test from 1 test suite.\r\n' ;;
    --gtest_list_tests)
      left=$(cat "$FAKE_KILLS_LEFT")
      echo $((left - 1)) >"$FAKE_KILLS_LEFT"
      echo "Suite."; echo "  Case"
      [ "$left" -gt 0 ] && kill -KILL $$
      exit 0 ;;
  esac
done
[ "$FAKE_END" = kill ] && kill -KILL $$
exit "$FAKE_END"
FAKE
chmod +x "$WORK/fake-wine"

# judge NAME STATUS WANTED_STATUS WANTED_RUNS [WHAT ELSE WENT WRONG]
judge() {
  local runs; runs=$(wc -l <"$WORK/log")
  if [ "$2" = "$3" ] && [ "$runs" = "$4" ] && [ -z "${5:-}" ]; then
    echo "PASS: $1"
  else
    echo "FAIL: $1: status $2 (want $3), runs $runs (want $4)${5:+, $5}"; FAILURES=$((FAILURES + 1))
  fi
}

# Runs that end before GoogleTest begins say nothing; the others print its
# first line once their tests have begun.
# name | runs ending before GoogleTest began, and how | report written |
# how the run ends | expected status | runs
cases=(
  "passed_and_exits|0|-|passed|0|0|1"
  "failed_and_exits|0|-|failed|1|1|1"
  "killed_after_a_passing_report|0|-|passed|kill|0|1"
  "killed_after_a_failing_report|0|-|failed|kill|1|1"
  "killed_before_any_report|0|-|none|kill|137|1"
  "killed_with_a_cut_report|0|-|cut|kill|137|1"
  "crashes_without_kill|0|-|none|3|3|1"
  "exits_0_without_a_report|0|-|none|0|1|1"
  "ended_before_googletest_began_runs_again|1|5|passed|0|0|2"
  "exited_0_before_googletest_began_runs_again|1|0|passed|0|0|2"
  "killed_before_googletest_began_runs_again|1|kill|passed|0|0|2"
  "second_run_decides_a_failure|1|5|failed|1|1|2"
  "ended_before_googletest_began_twice_fails|2|5|passed|0|5|2"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name quiet quiet_end report end expected runs <<<"$row"
  : >"$WORK/log"
  echo "$quiet" >"$WORK/quiet"
  out=$(FAKE_LOG=$WORK/log FAKE_REPORT=$report FAKE_END=$end FAKE_QUIET_LEFT=$WORK/quiet FAKE_QUIET_END=$quiet_end \
    TRV_WINE_RUN=$WORK/fake-wine "$WRAPPER" prog.exe --gtest_filter=Suite.Case 2>/dev/null)
  status=$?
  missing=; [ "$quiet" -ge "$runs" ] || grep -q 'Running 1 test' <<<"$out" || missing="the program's output is not shown"
  judge "$name" $status "$expected" "$runs" "$missing"
done

# Listing: one kill is listed again; two kills fail.
# name | kills | expected status | runs
listing=(
  "listing_runs_once|0|0|1"
  "killed_listing_is_listed_again|1|0|2"
  "listing_killed_twice_fails|2|137|2"
)
for row in "${listing[@]}"; do
  IFS='|' read -r name kills expected runs <<<"$row"
  : >"$WORK/log"
  echo "$kills" >"$WORK/kills"
  out=$(FAKE_LOG=$WORK/log FAKE_REPORT=none FAKE_END=0 FAKE_KILLS_LEFT=$WORK/kills TRV_WINE_RUN=$WORK/fake-wine \
    "$WRAPPER" prog.exe --gtest_list_tests 2>/dev/null)
  status=$?
  missing=; grep -q "^  Case$" <<<"$out" || missing="no list printed"
  judge "$name" $status "$expected" "$runs" "$missing"
done

# A caller that asks for the report itself gets the program's own status.
: >"$WORK/log"
(FAKE_LOG=$WORK/log FAKE_REPORT=passed FAKE_END=kill TRV_WINE_RUN=$WORK/fake-wine \
  "$WRAPPER" prog.exe "--gtest_output=json:$WORK/own.json") >/dev/null 2>&1
status=$?
missing=; [ -s "$WORK/own.json" ] || missing="the caller's report is gone"
judge callers_report_is_left_alone $status 137 1 "$missing"

[ $FAILURES = 0 ]
