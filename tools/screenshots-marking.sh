#!/usr/bin/env bash
# Takes the screenshots in docs/screenshots/ of marking: the results of a
# small scan with a protected folder (its rows show a padlock), marked with
# Mark > All but newest, and the Mark menu open over them. Needs xvfb,
# xdotool and imagemagick.
#   bash tools/screenshots-marking.sh [PATH/TO/pairsift]
set -euo pipefail
[ -n "${TRACE:-}" ] && set -x
cd "$(dirname "$0")/.."
ROOT=$(pwd)
PROGRAM=$(realpath "${1:-build/app/pairsift}")
OUT="$ROOT/docs/screenshots"

if [ -z "${PAIRSIFT_IN_XVFB:-}" ]; then
    export PAIRSIFT_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" bash "$0" "$PROGRAM"
fi

WORK=$(mktemp -d)
# The scan needs a real volume: the tree lies beside the program.
TREE=$(mktemp -d -p "$(dirname "$PROGRAM")" photos-XXXXXX)
PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; rm -rf "$WORK" "$TREE"' EXIT
cp "$PROGRAM" "$(dirname "$PROGRAM")/pairsift.HLP" "$WORK/"
mkdir -p "$OUT" "$TREE/originals/2019" "$TREE/phone" "$TREE/backup/old"
for n in beach sunset garden; do
    head -c 300000 /dev/urandom >"$TREE/originals/2019/$n.jpg"
    cp "$TREE/originals/2019/$n.jpg" "$TREE/phone/$n.jpg"
    cp "$TREE/originals/2019/$n.jpg" "$TREE/backup/old/$n.jpg"
done
touch -d '2019-06-01 10:00' "$TREE"/originals/2019/*.jpg
touch -d '2021-03-01 10:00' "$TREE"/phone/*.jpg
touch -d '2020-01-01 10:00' "$TREE"/backup/old/*.jpg
VOLUME=$(stat -c %m "$TREE")
INI="$WORK/pairsift.INI"
{
    printf '[Options]\r\nFirst Time=0\r\nSame Name=1\r\nSame Size=1\r\n'
    printf '[Main Window]\r\nLeft=0\r\nTop=0\r\nWidth=820\r\nHeight=330\r\n'
    printf '[Column Widths]\r\n1=90\r\n2=430\r\n3=70\r\n4=120\r\n'
    printf '[Protected Folders]\r\n%s=1\r\n' "$TREE/originals"
    printf '[Checked]\r\n'
    awk '{print $5}' /proc/self/mountinfo | sort -u | while read -r mp; do
        [ "$mp" = "$VOLUME" ] && continue
        printf '%s=0\r\n' "$mp"
    done
    printf '%s=1\r\n' "$VOLUME"
    printf '[StartDirs]\r\n%s=%s\r\n' "$VOLUME" "$TREE"
} >"$INI"
LOG="$WORK/stderr.log"
unset QT_QPA_PLATFORM
(cd "$WORK" && PAIRSIFT_TRACE_SUMMARY=1 exec ./pairsift 2>"$LOG") &
PID=$!

window() {  # window TITLE: waits for it and prints its id
    local id=
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    echo "no window $1" >&2
    exit 1
}
summary() {  # summary TEXT: waits until the search summary reads TEXT
    for _ in $(seq 100); do
        grep -qF "pnlSrch: $1" "$LOG" && return
        sleep 0.1
    done
    echo "the summary never read: $1" >&2
    cat "$LOG" >&2
    exit 1
}

MAIN=$(window Pairsift)
xdotool windowfocus --sync "$MAIN" 2>/dev/null || true
sleep 0.3
xdotool key F5
summary "Found 9 duplicates in 3 sets"
xdotool key alt+m
sleep 0.4
xdotool key n
summary "3 files checked in 3 groups"
xdotool mousemove 5 5
sleep 0.6
import -window "$MAIN" "$OUT/main-window-protected-rows.png"

# The menu is a window of its own: the screen is taken and cut to the main window.
xdotool key alt+m
sleep 0.6
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$OUT/mark-menu.png"
xdotool key Escape
echo "Screenshots in $OUT"
