#!/bin/bash
# The status file against other users on the machine: `--status` trusts only
# what the server's user alone can have written, and stops at nothing it
# finds; the server publishes whatever was planted before it started; a
# folder swapped for a link after the start leads the server nowhere; and a
# reader never sees a cut-off file.
# The other users are plain numbers without an account (setpriv).
# Usage: status_test.sh TOOL SERVER
source "$(dirname "$0")/../workstation/lib.sh" "$@"
RAW="python3 $(dirname "$0")/raw_session.py"
STORM="python3 $(dirname "$0")/join_storm.py"
export LC_ALL=C.UTF-8

S=$((61000 + $$ % 4000))   # runs the server and reads its status
A=$((S + 1))               # the other user
S_FOLDER=/tmp/trvlicman-$S
chmod 0711 "$WORK"         # the test users pass through to their folders
# The test users run a copy: the build tree may lie in a folder only its
# owner can enter (a checkout in root's home or a private temporary folder).
cp "$SERVER" "$WORK/trvlicman-headless" && chmod 0755 "$WORK/trvlicman-headless" && SERVER=$WORK/trvlicman-headless
clean_folders() { rm -rf "$S_FOLDER" "$S_FOLDER".*; }
trap 'stop_server; clean_folders; rm -rf "$WORK"; [ -n "${HOLDER:-}" ] && kill $HOLDER 2>/dev/null' EXIT

as() { local who=$1; shift; setpriv --reuid="$who" --regid="$who" --clear-groups -- "$@"; }
fail() { echo "FAIL $1"; FAILURES=$((FAILURES + 1)); }

# start_as USER [ENV...]: the server as USER in this namespace, until it listens.
start_as() {
  local who=$1; shift
  setpriv --reuid="$who" --regid="$who" --clear-groups -- env -u XDG_RUNTIME_DIR "$@" "$SERVER" > "$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    grep -q "started: listening" "$WORK/server.log" && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: the server did not start:"; cat "$WORK/server.log"; exit 1
}

# read_status NAME EXIT MUST_CONTAIN: --status as S, bounded in time and
# output, with no raw ESC or CSI byte in what it prints.
read_status() {
  local name=$1 expected=$2 contains=$3 rc
  as "$S" env -u XDG_RUNTIME_DIR timeout 10 "$SERVER" --status > "$WORK/out" 2> "$WORK/err" < /dev/null
  rc=$?
  local ok=1
  [ $rc = "$expected" ] || { fail "$name: exit $rc, expected $expected"; ok=0; }
  [ "$(stat -c %s "$WORK/out")" -lt 100000 ] || { fail "$name: endless output"; ok=0; }
  if LC_ALL=C grep -q $'[\x1b\x9b]' "$WORK/out" "$WORK/err"; then fail "$name: a raw escape reached the terminal"; ok=0; fi
  grep -qF -- "$contains" "$WORK/out" "$WORK/err" || { fail "$name: lacks \"$contains\""; ok=0; }
  if [ $ok = 1 ]; then echo "ok   $name"; else echo "---- stdout:"; head -c 2000 "$WORK/out"; echo "---- stderr:"; cat "$WORK/err"; fi
}

FORGED=$'Connected Systems:\n\nEvil\e]0;owned\a\e[2J\xc2\x9b31m  (10.0.0.9)\n\nConnected workstations: 1\n'
own_folder() { as "$S" mkdir -m "${1:-700}" "$S_FOLDER"; }
hold_lock() {  # hold_lock USER FILE MODE: a lock on FILE until the row ends
  setpriv --reuid="$1" --regid="$1" --clear-groups -- /usr/bin/python3 -c 'import fcntl,os,sys,time
fd = os.open(sys.argv[1], os.O_RDONLY if sys.argv[2] == "read" else os.O_RDWR)
if os.path.isdir(sys.argv[1]): fcntl.flock(fd, fcntl.LOCK_EX)
else: fcntl.lockf(fd, fcntl.LOCK_SH if sys.argv[2] == "read" else fcntl.LOCK_EX)
print("held", flush=True); time.sleep(60)' "$2" "$3" > "$WORK/holder.out" 2>&1 &
  HOLDER="${HOLDER:-} $!"
  wait_for_text "$WORK/holder.out" held || fail "could not hold a lock on $2: $(cat "$WORK/holder.out")"
}

plant_other_owner()   { as "$A" mkdir -m 755 "$S_FOLDER" && printf '%s' "$FORGED" | as "$A" tee "$S_FOLDER/status" > /dev/null; }
plant_others_write()  { own_folder 700 && printf '%s' "$FORGED" | as "$S" tee "$S_FOLDER/status" > /dev/null && chmod 777 "$S_FOLDER"; }
plant_folder_link()   { mkdir -m 755 "$WORK/a-folder" && chown "$A" "$WORK/a-folder" && printf '%s' "$FORGED" | as "$A" tee "$WORK/a-folder/status" > /dev/null \
                          && as "$A" ln -s "$WORK/a-folder" "$S_FOLDER"; }
plant_fifo()          { own_folder && as "$S" mkfifo "$S_FOLDER/status"; }
plant_zero_link()     { own_folder && as "$S" ln -s /dev/zero "$S_FOLDER/status"; }
plant_file_of_other() { own_folder 755 && printf '%s' "$FORGED" > "$S_FOLDER/status" && chown "$A" "$S_FOLDER/status"; }
plant_huge()          { own_folder && as "$S" truncate -s 1G "$S_FOLDER/status" && hold_lock "$S" "$S_FOLDER/status" write; }
plant_locks_taken()   { own_folder 755 && printf '%s' "$FORGED" | as "$S" tee "$S_FOLDER/status" > /dev/null \
                          && hold_lock "$A" "$S_FOLDER" read && hold_lock "$A" "$S_FOLDER/status" read; }
plant_escapes_live()  { own_folder && printf '%s' "$FORGED" | as "$S" tee "$S_FOLDER/status" > /dev/null \
                          && hold_lock "$S" "$S_FOLDER/status" write; }

# Each row: what is planted before the server starts, then --status without
# a server (exit and a text), then with the server started over it.
#    name                plant                 exit text
rows=(
  "other_owner         plant_other_owner     4    belongs to another user"
  "others_may_write    plant_others_write    4    can be written by other users"
  "folder_is_link      plant_folder_link     4    is not a directory but a link"
  "fifo                plant_fifo            4    is not a regular file"
  "link_to_dev_zero    plant_zero_link       4    is a link"
  "file_of_other_user  plant_file_of_other   4    belongs to another user than its directory"
  "huge_file           plant_huge            4    is larger than a status file can be"
  "locks_taken_before  plant_locks_taken     3    No server is running"
  "escapes_in_own_file plant_escapes_live    0    Evil\\x1B]0;owned\\x07\\x1B[2J\\x9B31m  (10.0.0.9)"
)
for row in "${rows[@]}"; do
  read -r name plant expected text <<<"$row"
  clean_folders; rm -rf "$WORK/a-folder"
  $plant || { fail "$name: could not plant"; continue; }
  read_status "$name" "$expected" "$text"
  start_as "$S"
  grep -q "No status file" "$WORK/server.log" && fail "$name: the server published nothing: $(cat "$WORK/server.log")"
  read_status "${name}_server_publishes" 0 "Connected workstations: 0"
  grep -q "Evil" "$WORK/out" && fail "${name}_server_publishes: the planted table is shown"
  stop_server
  for pid in ${HOLDER:-}; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done; HOLDER=
done
clean_folders

# A server that ends without its stop leaves its fallback folder: the next
# one uses it again instead of adding one more.
folders() { ls -d "$S_FOLDER".* 2>/dev/null | wc -l; }
plant_other_owner
start_as "$S"; kill -KILL "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null; SERVER_PID=
start_as "$S"
[ "$(folders)" = 1 ] && echo "ok   fallback_folder_used_again" || { fail "fallback_folder_used_again: $(folders) folders"; ls -la /tmp | grep "trvlicman-$S"; }
read_status fallback_folder_status 0 "Connected workstations: 0"
stop_server
[ "$(folders)" = 0 ] && echo "ok   fallback_folder_removed_at_stop" || fail "fallback_folder_removed_at_stop: $(folders) folders"
clean_folders

# A folder swapped for a link after the start: the canary elsewhere stays.
#  1. root's server handed another user's XDG_RUNTIME_DIR (as `su` keeps it)
#     keeps out of it;
#  2. a server whose folder's parent another user can write keeps writing
#     into the folder it opened, wherever that folder is moved.
make_canary() {
  mkdir -m 755 "$1" && echo canary > "$1/status" && chown -R "$2" "$1"
  CANARY_BEFORE=$(cd "$1" && ls -la --time-style=+%s.%N && cat status)
}
check_canary() {  # NAME DIR
  local after; after=$(cd "$2" && ls -la --time-style=+%s.%N && cat status)
  [ "$after" = "$CANARY_BEFORE" ] && echo "ok   $1" || { fail "$1: the canary changed:"; echo "$after"; }
}
churn() {  # two joins, each leaving, a status write apart
  for _ in 1 2; do $RAW 127.0.0.1 join-and-close > /dev/null; sleep 0.6; done
}

mkdir -m 700 "$WORK/xdg-a" && chown "$A" "$WORK/xdg-a"
make_canary "$WORK/canary-root" 0
root_folder_was_there=0; [ -e /tmp/trvlicman-0 ] && root_folder_was_there=1
XDG_RUNTIME_DIR=$WORK/xdg-a "$SERVER" > "$WORK/server.log" 2>&1 &
SERVER_PID=$!
wait_for_text "$WORK/server.log" "started: listening" || { fail "root's server did not start"; cat "$WORK/server.log"; }
[ -z "$(ls -A "$WORK/xdg-a")" ] && echo "ok   root_keeps_out_of_another_users_runtime_dir" \
  || { fail "root's server wrote into another user's runtime directory:"; ls -la "$WORK/xdg-a"; }
as "$A" sh -c "mv '$WORK/xdg-a/trvlicman' '$WORK/xdg-a/moved' 2>/dev/null; ln -s '$WORK/canary-root' '$WORK/xdg-a/trvlicman'"
churn
stop_server
[ $root_folder_was_there = 0 ] && rm -rf /tmp/trvlicman-0  # where root's server kept its status instead
check_canary swapped_runtime_dir_canary "$WORK/canary-root"

mkdir -m 755 "$WORK/shared" && chown "$A" "$WORK/shared"
mkdir -m 700 "$WORK/shared/trvlicman" && chown "$S" "$WORK/shared/trvlicman"   # as systemd makes it
make_canary "$WORK/canary-s" "$S"
start_as "$S" RUNTIME_DIRECTORY="$WORK/shared/trvlicman"
as "$A" sh -c "mv '$WORK/shared/trvlicman' '$WORK/shared/moved' && ln -s '$WORK/canary-s' '$WORK/shared/trvlicman'" \
  || fail "could not swap the folder"
churn
stop_server
check_canary swapped_folder_canary "$WORK/canary-s"
[ -e "$WORK/shared/moved/status" ] && fail "the moved folder kept its status file after the stop"

# A reader in a tight loop during join storms: every read is a whole file.
start_server
python3 -c 'import re,sys,time
path, seconds = sys.argv[1], float(sys.argv[2])
end = time.monotonic() + seconds
reads = bad = 0
last = re.compile(rb"Connected workstations: [0-9]+\n\Z")
while time.monotonic() < end:
    try:
        with open(path, "rb") as f: data = f.read()
    except FileNotFoundError:
        data = b""
    reads += 1
    if not last.search(data):
        bad += 1
        if bad <= 3: print("cut-off read of %d bytes: %r" % (len(data), data[-80:]))
print("reads %d bad %d" % (reads, bad))' "$XDG_RUNTIME_DIR/trvlicman/status" 8 > "$WORK/reader.out" &
reader=$!
$STORM 127.0.0.1 150 6 churn > "$WORK/storm.out"
wait $reader
if grep -q "bad 0$" "$WORK/reader.out" && grep -q "^rounds [1-9]" "$WORK/storm.out"; then
  echo "ok   reader_never_sees_a_cut_off_file ($(cat "$WORK/reader.out"), $(cat "$WORK/storm.out"))"
else
  fail "reader_never_sees_a_cut_off_file:"; cat "$WORK/reader.out" "$WORK/storm.out"
fi
stop_server
finish
