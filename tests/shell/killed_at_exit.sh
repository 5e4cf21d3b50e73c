#!/bin/bash
# Stands in for tools/wine-run as the wineserver's exit watchdog would look at
# its worst: every Windows program runs to its end and is then killed, so its
# exit status is 137 whatever it returned. The scripts must still judge it.
"$TRV_REAL_WINE_RUN" "$@" &
child=$!
trap 'kill -TERM $child 2>/dev/null' TERM INT  # a script ending a stray program
wait $child
wait $child 2>/dev/null  # once more if a trapped signal cut the first wait short
kill -KILL $$
