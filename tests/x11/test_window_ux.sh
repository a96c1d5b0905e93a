#!/usr/bin/env bash
# Drives the real program in a real X server through what a new user meets
# around the scan:
#  - `pairsift DIR` searches DIR at once;
#  - two folders of one volume, listed in the settings, are searched in one
#    scan (F5);
#  - a Delete to the Trash leaves a bar saying what went there, whose Undo
#    button (Alt+U) brings the files back; trash-cli sees them come and go.
# Everything the program writes (settings, work files, the Trash) stays in
# one temporary folder: HOME and XDG_DATA_HOME point into it.
#   test_window_ux.sh PATH/TO/pairsift
set -euo pipefail
PROGRAM=$(realpath "$1")

if [ -z "${PAIRSIFT_IN_XVFB:-}" ]; then
    for tool in xvfb-run xdotool; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed" >&2
            exit 77
        fi
    done
    export PAIRSIFT_IN_XVFB=1
    # -noreset: a program started just as the last client leaves could not connect.
    exec xvfb-run -a -s "-screen 0 1366x768x24 -noreset" bash "$0" "$@"
fi

WORK=$(mktemp -d)
PID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/bin" "$WORK/home" "$WORK/xdg"
cp "$PROGRAM" "$WORK/bin/pairsift"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/xdg"
unset QT_QPA_PLATFORM
INI="$WORK/bin/pairsift.INI"
LOG="$WORK/stderr.log"
fail() { echo "FAIL: $*" >&2; [ -f "$LOG" ] && cat "$LOG" >&2; [ -f "$INI" ] && cat -A "$INI" >&2; exit 1; }

# The tree lies on the Trash's own file system, so a delete to the Trash is a rename there.
TREE="$WORK/home/tree"
mkdir -p "$TREE/photos/2020" "$TREE/backup/old" "$TREE/elsewhere/x" "$TREE/elsewhere/y"
printf 'pixels one' >"$TREE/photos/2020/a.jpg"; printf 'pixels one' >"$TREE/backup/old/a.jpg"
printf 'pixels two!' >"$TREE/photos/b.jpg"; printf 'pixels two!' >"$TREE/backup/b.jpg"
printf 'a pair' >"$TREE/elsewhere/x/c.txt"; printf 'a pair' >"$TREE/elsewhere/y/c.txt"

# Starts the program with the arguments given, tracing its summary line and undo bar.
start() {
    : >"$LOG"
    (cd "$WORK/bin" && PAIRSIFT_TRACE_SUMMARY=1 exec ./pairsift "$@" 2>"$LOG") &
    PID=$!
    WINDOW=
    for _ in $(seq 100); do
        WINDOW=$(xdotool search --onlyvisible --name '^Pairsift$' 2>/dev/null | head -1 || true)
        [ -n "$WINDOW" ] && break
        kill -0 "$PID" 2>/dev/null || fail "the program ended before showing its window"
        sleep 0.1
    done
    [ -n "$WINDOW" ] || fail "no window named Pairsift appeared"
    xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowactivate --sync "$WINDOW" 2>/dev/null || true
}

# Waits until the trace holds the line $1; $2 says what is waited for.
wait_for_line() {
    for _ in $(seq 150); do
        grep -qxF "$1" "$LOG" && return 0
        kill -0 "$PID" 2>/dev/null || fail "the program ended while waiting for $2"
        sleep 0.1
    done
    fail "$2: no line \"$1\""
}

quit() {
    xdotool key ctrl+q
    for _ in $(seq 100); do
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$PID" 2>/dev/null && fail "Ctrl+Q did not close the program after $1"
    wait "$PID" || fail "the program ended with status $? after $1"
    PID=
}

# 1. A folder named on the command line is searched at once, and only it.
start "$TREE/elsewhere"
wait_for_line "pnlSrch: Found 2 duplicates in 1 sets based on size, name." "the scan of the argument"
quit "the argument's scan"

# 2. Two folders of one volume, stored in the settings, in one scan; the
#    third folder is listed but off.
{
    printf '[SearchFolders]\r\n'
    printf 'Folder1=%s\r\nSearch1=1\r\n' "$TREE/photos"
    printf 'Folder2=%s\r\nSearch2=1\r\n' "$TREE/backup"
    printf 'Folder3=%s\r\nSearch3=0\r\n' "$TREE/elsewhere"
    printf '[Options]\r\nDelete Mode=1\r\n'
} >>"$INI"
start
xdotool key F5
wait_for_line "pnlSrch: Found 4 duplicates in 2 sets based on size, name." "the scan of two folders"

# 3. Mark all but the newest (one file of each set), Delete to the Trash:
#    the bar names the count and the place, and its Undo brings them back.
touch -d '2020-01-01 12:00' "$TREE/photos/2020/a.jpg" "$TREE/backup/b.jpg"
touch -d '2020-01-05 12:00' "$TREE/backup/old/a.jpg" "$TREE/photos/b.jpg"
xdotool key F5
sleep 0.2
wait_for_line "pnlSrch: Found 4 duplicates in 2 sets based on size, name." "the second scan of two folders"
xdotool key alt+m
sleep 0.5
xdotool key n
wait_for_line "pnlSrch: 2 files checked in 2 groups" "the marking"
before=$(cd "$TREE" && find . -type f | sort)
xdotool key Delete
wait_for_line "pnlSrch: 2 of 2 moved to Trash" "the delete to the Trash"
wait_for_line "UndoBar: 2 files (21 bytes) moved to the Trash" "the undo bar"
[ -e "$TREE/photos/2020/a.jpg" ] && fail "the checked file is still in place"
listed=$(trash-list 2>/dev/null | sed -E 's/^[0-9-]+ [0-9:]+ //' | sort)
expected=$(printf '%s\n' "$TREE/photos/2020/a.jpg" "$TREE/backup/b.jpg" | sort)
[ "$listed" = "$expected" ] || fail "trash-list shows [$listed], not [$expected]"
if [ -n "${PAIRSIFT_UNDO_SCREENSHOT:-}" ]; then
    sleep 0.3
    xwd -silent -id "$WINDOW" | convert xwd:- "$PAIRSIFT_UNDO_SCREENSHOT"
fi
xdotool key alt+u
wait_for_line "UndoBar: 2 of 2 restored" "the undo from the bar"
wait_for_line "pnlSrch: 2 of 2 restored" "the summary after the undo"
after=$(cd "$TREE" && find . -type f | sort)
[ "$before" = "$after" ] || fail "the tree after the undo differs: [$after]"
[ -z "$(trash-list 2>/dev/null)" ] || fail "the Trash still lists files after the undo"
# The next scan takes the bar away.
xdotool key F5
wait_for_line "UndoBar: (hidden)" "the scan after the undo"
quit "the undo"
echo "PASS"
