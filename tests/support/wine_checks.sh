# The work folder and checks of the script tests that drive the service
# exe under Wine. Source this file, then call wine_work; run_exe needs
# WINE_RUN and EXE.

# wine_work NAME: WORK, a fresh folder /tmp/trv-NAME.*, with the test's own
# Wine prefix inside it; no failures yet.
wine_work() {
  WORK=$(mktemp -d "/tmp/trv-$1.XXXXXX")
  export WINEPREFIX=$WORK/prefix WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
  FAILURES=0
}

check() {  # check WHAT EXPECTED GOT
  if [ "$2" == "$3" ]; then echo "PASS: $1"; else echo "FAIL: $1: expected [$2], got [$3]"; FAILURES=$((FAILURES + 1)); fi
}
check_has() {  # check_has WHAT TEXT HAYSTACK
  if [[ $3 == *"$2"* ]]; then echo "PASS: $1"; else echo "FAIL: $1: no [$2] in [$3]"; FAILURES=$((FAILURES + 1)); fi
}
# run_exe ARGUMENTS...: OUT (standard output and error) and STATUS of the service exe.
# Now and then, on a busy machine, a program under Wine ends as it starts,
# having said and done nothing. The service says why whenever it fails, so a
# failure that says nothing is that, and is run once more, on the record.
run_exe() {
  run_exe_once "$@"
  if [ -z "$OUT" ] && [ "$STATUS" != 0 ]; then
    echo "note: '$*' ended with status $STATUS and said nothing; once more"
    run_exe_once "$@"
  fi
}
run_exe_once() {
  "$WINE_RUN" "$EXE" "$@" >"$WORK/exe.out" 2>&1
  STATUS=$?
  OUT=$(tr -d '\r' <"$WORK/exe.out")
}
