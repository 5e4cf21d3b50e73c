# The checks of the script tests that drive the service exe under Wine.
# Source this file; the test sets FAILURES=0, WORK, and for run_exe
# WINE_RUN and EXE.

check() {  # check WHAT EXPECTED GOT
  if [ "$2" == "$3" ]; then echo "PASS: $1"; else echo "FAIL: $1: expected [$2], got [$3]"; FAILURES=$((FAILURES + 1)); fi
}
check_has() {  # check_has WHAT TEXT HAYSTACK
  if [[ $3 == *"$2"* ]]; then echo "PASS: $1"; else echo "FAIL: $1: no [$2] in [$3]"; FAILURES=$((FAILURES + 1)); fi
}
# run_exe ARGUMENTS...: OUT (standard output and error) and STATUS of the service exe.
run_exe() {
  "$WINE_RUN" "$EXE" "$@" >"$WORK/exe.out" 2>&1
  STATUS=$?
  OUT=$(tr -d '\r' <"$WORK/exe.out")
}
