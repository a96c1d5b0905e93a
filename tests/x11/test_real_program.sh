#!/usr/bin/env bash
# Drives the real program in a real X server: it starts in a fresh folder,
# shows its window "Pairsift" and marks the settings file as no longer the
# first run; File > Exit (from the keyboard) closes it, and the settings file
# then holds the column widths and the window placement with their defaults,
# which follow the desktop's font.
# Two more runs scan a small tree: started from the Action menu, then with F5
# and left with Ctrl+Q. A fourth run marks the results by a rule from the Mark
# menu (Alt+M, N: all but the newest) and saves the list with Ctrl+S: the
# report strikes exactly the files the rule checked. Then a checked file is
# moved to the Dupe$$$$ folder, the program is left, started again, and Ctrl+Z
# puts the file back. Last, a checked file goes to the Trash, the Trash is
# emptied and another file of the same name from another folder is trashed
# (trash-cli); Ctrl+Z in a new start must leave that file in the Trash and
# restore nothing.
# The tree lies on a loop volume of the test's own, so the Dupe$$$$ folder
# and the volume's trash are made there; where no volume can be mounted, the
# delete and undo runs are skipped.
#   test_real_program.sh PATH/TO/pairsift
set -euo pipefail
[ -n "${PAIRSIFT_X11_TRACE:-}" ] && set -x
PROGRAM=$(realpath "$1")

if [ -z "${PAIRSIFT_IN_XVFB:-}" ]; then
    for tool in xvfb-run xdotool; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed" >&2
            exit 77
        fi
    done
    export PAIRSIFT_IN_XVFB=1
    # Without -noreset the server starts over whenever its last client
    # (an xdotool call, a run of the program) goes, and a program started
    # in that moment cannot connect: on a loaded machine it then fails to start.
    exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" "$@"
fi

WORK=$(mktemp -d)
PID=
VOLDIR=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null || true
    [ -n "$VOLDIR" ] && umount "$VOLDIR" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
cp "$PROGRAM" "$WORK/pairsift"
INI="$WORK/pairsift.INI"
fail() { echo "FAIL: $*" >&2; [ -f "$INI" ] && cat -A "$INI" >&2; exit 1; }

# Waits for the window "Pairsift" of the program $PID and focuses it.
wait_for_window() {
    WINDOW=
    for _ in $(seq 100); do
        WINDOW=$(xdotool search --onlyvisible --name '^Pairsift$' 2>/dev/null | head -1 || true)
        [ -n "$WINDOW" ] && break
        kill -0 "$PID" 2>/dev/null || fail "the program ended before showing its window"
        sleep 0.1
    done
    [ -n "$WINDOW" ] || fail "no window named Pairsift appeared"
    xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowactivate --sync "$WINDOW" 2>/dev/null || true
    sleep 0.3
}

# File > Exit through the keyboard (Alt+F opens File, X is Exit's access key);
# the program must end, and end well.
exit_through_menu() {
    xdotool key --window "$WINDOW" alt+f
    sleep 0.5
    xdotool key x
    wait_for_end "File > Exit"
}

# The program must end after the command $1, and end well.
wait_for_end() {
    for _ in $(seq 100); do
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$PID" 2>/dev/null; then
        fail "$1 did not close the program"
    fi
    wait "$PID" || fail "the program ended with status $? after $1"
    PID=
}

# Waits until the program's summary line (traced to $LOG) reads $FOUND.
wait_for_found() {
    for _ in $(seq 100); do
        grep -qF "$FOUND" "$LOG" && break
        sleep 0.1
    done
    grep -qF "$FOUND" "$LOG" || { cat "$LOG" >&2; fail "the scan $1 did not report: $FOUND"; }
}

unset QT_QPA_PLATFORM
(cd "$WORK" && exec ./pairsift) &
PID=$!

wait_for_window
grep -q $'^First Time=0\r$' "$INI" || fail "the settings file does not hold First Time=0"
grep -q '^\[Column Widths\]' "$INI" && fail "column widths were written before the exit"

exit_through_menu

# The default widths and size follow the desktop's font: five widths, and a
# window near 10,10, its title bar on the screen, no smaller than 512 by 300.
text=$(tr -d '\r' <"$INI")
[[ "$text" =~ \[Column\ Widths\]$'\n'1=[0-9]+$'\n'2=[0-9]+$'\n'3=[0-9]+$'\n'4=[0-9]+$'\n'5=[0-9]+$'\n'\[Main\ Window\]$'\n'Maximized=0$'\n'Left=[0-9]+$'\n'Top=[0-9]+$'\n'Width=([0-9]+)$'\n'Height=([0-9]+) ]] ||
    fail "the settings file lacks the default widths and placement"
(( BASH_REMATCH[1] >= 512 && BASH_REMATCH[2] >= 300 )) || fail "the default window is smaller than 512 by 300"

# Second run: a scan of a small tree, started from the Action menu. The tree
# lies beside the program, on a real volume; that volume alone is checked,
# with the tree as its start folder.
# A volume of the test's own when one can be mounted: the runs that move
# files make folders at the top of the tree's volume.
mkdir "$WORK/vol"
if [ "$(id -u)" = 0 ] && truncate -s 16M "$WORK/vol.img" && mkfs.ext2 -q -F "$WORK/vol.img" >/dev/null 2>&1 &&
    mount -o loop "$WORK/vol.img" "$WORK/vol" 2>/dev/null; then
    VOLDIR="$WORK/vol"
    TREE=$(mktemp -d -p "$VOLDIR" x11-tree-XXXXXX)
else
    TREE=$(mktemp -d -p "$(dirname "$PROGRAM")" x11-tree-XXXXXX)
fi
trap 'cleanup; rm -rf "$TREE"' EXIT
mkdir -p "$TREE/one/sub" "$TREE/two"
printf hello >"$TREE/one/a.txt"; printf hello >"$TREE/two/a.txt"
printf 12345678 >"$TREE/one/sub/b.dat"; printf abcdefgh >"$TREE/two/b.dat"
printf readme >"$TREE/one/README"; printf README >"$TREE/two/readme"
printf single >"$TREE/two/lonely.txt"
# Days apart, so "newest" has one answer per group whatever the clock's grain.
touch -d '2020-01-01 12:00' "$TREE/one/a.txt" "$TREE/two/b.dat" "$TREE/one/README"
touch -d '2020-01-05 12:00' "$TREE/two/a.txt" "$TREE/one/sub/b.dat" "$TREE/two/readme"
VOLUME=$(stat -c %m "$TREE")
{
    printf '[Checked]\r\n'
    awk '{print $5}' /proc/self/mountinfo | sort -u | while read -r mp; do
        [ "$mp" = "$VOLUME" ] && continue
        printf '%s=0\r\n' "$mp"
    done
    printf '%s=1\r\n' "$VOLUME"
    printf '[StartDirs]\r\n%s=%s\r\n' "$VOLUME" "$TREE"
} >>"$INI"
LOG="$WORK/stderr.log"
(cd "$WORK" && PAIRSIFT_TRACE_SUMMARY=1 exec ./pairsift 2>"$LOG") &
PID=$!
wait_for_window
# Action > Start Scan: Alt+A opens Action, S is Start Scan's access key.
xdotool key --window "$WINDOW" alt+a
sleep 0.5
xdotool key s
FOUND="pnlSrch: Found 6 duplicates in 3 sets based on size, name."
wait_for_found "from the menu"
if [ -n "${PAIRSIFT_SCREENSHOT:-}" ]; then
    sleep 0.5
    xwd -silent -id "$WINDOW" | convert xwd:- "$PAIRSIFT_SCREENSHOT"
fi
ls "$WORK"/DUPE\$\$\$\$.* >/dev/null 2>&1 || fail "the merged run of a finished scan is not kept"
exit_through_menu
ls "$WORK"/DUPE\$\$\$\$.* >/dev/null 2>&1 && fail "work files were left behind at exit"

# Third run, from the keyboard alone: F5 starts the scan, Ctrl+Q leaves.
(cd "$WORK" && PAIRSIFT_TRACE_SUMMARY=1 exec ./pairsift 2>"$LOG") &
PID=$!
wait_for_window
xdotool key F5
wait_for_found "started with F5"
xdotool key ctrl+q
wait_for_end "Ctrl+Q"

# Fourth run: F5, then Mark > All but newest from the keyboard, then Save list.
(cd "$WORK" && PAIRSIFT_TRACE_SUMMARY=1 exec ./pairsift 2>"$LOG") &
PID=$!
wait_for_window
xdotool key F5
FOUND="pnlSrch: Found 6 duplicates in 3 sets based on size, name."
wait_for_found "started with F5 for marking"
xdotool key --window "$WINDOW" alt+m
sleep 0.5
xdotool key n
FOUND="pnlSrch: 3 files checked in 3 groups"
wait_for_found "marked all but the newest"
if [ -n "${PAIRSIFT_MARK_SCREENSHOT:-}" ]; then
    # The menu open over the marked grid.
    xdotool key --window "$WINDOW" alt+m
    sleep 0.7
    xwd -silent -root | convert xwd:- "$PAIRSIFT_MARK_SCREENSHOT"
    xdotool key Escape
    sleep 0.3
fi
REPORT="$WORK/pairsift.RTF"
rm -f "$REPORT"
xdotool key ctrl+s
for _ in $(seq 100); do
    [ -s "$REPORT" ] && grep -q '^}' "$REPORT" && break
    sleep 0.1
done
[ -s "$REPORT" ] || fail "Save list wrote no report"
# The message that names the saved list is a second window captioned
# "Pairsift"; Return closes it.
BOX=
for _ in $(seq 100); do
    BOX=$(xdotool search --onlyvisible --name '^Pairsift$' 2>/dev/null | grep -vx "$WINDOW" | head -1 || true)
    [ -n "$BOX" ] && break
    sleep 0.1
done
[ -n "$BOX" ] || fail "Save list showed no message"
xdotool windowfocus --sync "$BOX" 2>/dev/null || true
sleep 0.3
xdotool key Return
struck=$(grep -a '^\\strike ' "$REPORT" | sed -E 's/^\\strike ([^\\]*)\\cell ([^\\]*)\\cell .*/\2\/\1/' | sort | tr '\n' ' ')
expected_struck=$(printf '%s\n' "$TREE/one/README" "$TREE/one/a.txt" "$TREE/two/b.dat" | sort | tr '\n' ' ')
[ "$struck" = "$expected_struck" ] || fail "the report strikes [$struck] instead of [$expected_struck]"
grep -a '^\\plain ' "$REPORT" | grep -q 'lonely' && fail "a file without a duplicate is in the report"
sleep 0.3
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
xdotool key ctrl+q
wait_for_end "Ctrl+Q after marking"

if [ -z "$VOLDIR" ]; then
    echo "SKIP: the delete and undo runs: no volume of the test's own could be mounted" >&2
    echo "PASS"
    exit 0
fi

# Fifth run: the delete mode is the Dupe$$$$ folder. One file of the first
# set is checked from the keyboard and deleted with Del.
sed -i 's/^\[Options\]\r$/[Options]\r\nDelete Mode=2\r/' "$INI"
grep -q $'^Delete Mode=2\r$' "$INI" || fail "the delete mode could not be set"
DUPE_TOP="$VOLUME/Dupe\$\$\$\$"
before=$(cd "$TREE" && find . -type f | sort)
(cd "$WORK" && PAIRSIFT_TRACE_SUMMARY=1 exec ./pairsift 2>"$LOG") &
PID=$!
wait_for_window
xdotool key F5
FOUND="pnlSrch: Found 6 duplicates in 3 sets based on size, name."
wait_for_found "before the delete"
xdotool key ctrl+Home Down space
sleep 0.3
xdotool key Delete
FOUND="pnlSrch: 1 of 1 moved to /Dupe\$\$\$\$"
wait_for_found "of the delete"
after=$(cd "$TREE" && find . -type f | sort)
MOVED=$(comm -23 <(echo "$before") <(echo "$after"))
[ "$(echo "$MOVED" | grep -c .)" = 1 ] || fail "not exactly one file left the tree: $MOVED"
MOVED="$TREE/${MOVED#./}"
MOVED_TO="$DUPE_TOP${MOVED#"${VOLUME%/}"}"
[ -f "$MOVED_TO" ] || fail "$MOVED is not at $MOVED_TO"
xdotool key ctrl+q
wait_for_end "Ctrl+Q after the delete"
[ -s "$WORK/pairsift.JNL" ] || fail "no delete journal beside the settings file"

# Sixth run: Ctrl+Z in a new start puts the file back at its path.
(cd "$WORK" && exec ./pairsift) &
PID=$!
wait_for_window
xdotool key ctrl+z
for _ in $(seq 50); do
    [ -f "$MOVED" ] && break
    sleep 0.1
done
[ -f "$MOVED" ] || fail "Ctrl+Z did not put $MOVED back"
[ -e "$MOVED_TO" ] && fail "the moved copy stayed at $MOVED_TO"
xdotool key ctrl+q
wait_for_end "Ctrl+Q after the undo"
[ -e "$WORK/pairsift.JNL" ] && fail "the journal outlived a complete undo"

# Seventh run: the same file goes to the Trash. The program and trash-cli
# share a home folder of the test's own; the file's Trash is its volume's.
if ! command -v trash-put >/dev/null || ! command -v trash-empty >/dev/null || ! command -v trash-list >/dev/null; then
    echo "SKIP: the Trash runs: trash-cli is not installed" >&2
    echo "PASS"
    exit 0
fi
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$XDG_DATA_HOME"
sed -i 's/^Delete Mode=2\r$/Delete Mode=1\r/' "$INI"
grep -q $'^Delete Mode=1\r$' "$INI" || fail "the delete mode could not be set to the Trash"
VOLUME_TRASH="$VOLUME/.Trash-$(id -u)"
(cd "$WORK" && PAIRSIFT_TRACE_SUMMARY=1 exec ./pairsift 2>"$LOG") &
PID=$!
wait_for_window
xdotool key F5
FOUND="pnlSrch: Found 6 duplicates in 3 sets based on size, name."
wait_for_found "before the delete to the Trash"
xdotool key ctrl+Home Down space
sleep 0.3
xdotool key Delete
FOUND="pnlSrch: 1 of 1 moved to Trash"
wait_for_found "of the delete to the Trash"
[ -e "$MOVED" ] && fail "$MOVED did not leave its path"
NAME=$(basename "$MOVED")
[ -f "$VOLUME_TRASH/files/$NAME" ] || fail "$MOVED is not in $VOLUME_TRASH"
xdotool key ctrl+q
wait_for_end "Ctrl+Q after the delete to the Trash"

# The Trash is emptied, and another file of the same name, from another
# folder, is trashed: it takes the freed name.
timeout 30 trash-empty --trash-dir="$VOLUME_TRASH" || fail "trash-empty failed"
[ -e "$VOLUME_TRASH/files/$NAME" ] && fail "trash-empty left $NAME in the Trash"
mkdir -p "$TREE/elsewhere"
OTHER="$TREE/elsewhere/$NAME"
printf 'the only copy of another file' >"$OTHER"
timeout 30 trash-put "$OTHER" || fail "trash-put failed"
[ -f "$VOLUME_TRASH/files/$NAME" ] || fail "trash-put did not take the name $NAME"
timeout 30 trash-list | grep -qF " $OTHER" || fail "trash-list does not list $OTHER"

# Eighth run: Ctrl+Z restores nothing and lists why.
(cd "$WORK" && exec ./pairsift) &
PID=$!
wait_for_window
xdotool key ctrl+z
LIST=
for _ in $(seq 100); do
    LIST=$(xdotool search --onlyvisible --name '^Files not restored$' 2>/dev/null | head -1 || true)
    [ -n "$LIST" ] && break
    sleep 0.1
done
[ -n "$LIST" ] || fail "Ctrl+Z showed no list of the files not restored"
[ -e "$OTHER" ] && fail "Ctrl+Z moved the other file back to $OTHER"
[ -e "$MOVED" ] && fail "Ctrl+Z put a file at $MOVED"
[ "$(cat "$VOLUME_TRASH/files/$NAME")" = 'the only copy of another file' ] || fail "the other file left the Trash"
timeout 30 trash-list | grep -qF " $OTHER" || fail "trash-list no longer lists $OTHER after Ctrl+Z"
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
xdotool key ctrl+q
wait_for_end "Ctrl+Q after the undo that restored nothing"
[ -e "$WORK/pairsift.JNL" ] && fail "the journal kept a move that can no longer be undone"
echo "PASS"
