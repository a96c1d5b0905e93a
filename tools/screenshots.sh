#!/usr/bin/env bash
# Takes the screenshots in docs/screenshots/ of the main window (idle, with
# the results of a scan of a small tree, and with the bar a delete to the
# Trash leaves), the two dialogs, the about box and the help, under Xvfb;
# then the main window with results and with the bar, the options dialog and
# the about box once more at 200% scale (QT_SCALE_FACTOR=2). The Trash is one
# of its own in the temporary folder.
# Needs xvfb, xdotool and imagemagick.
#   bash tools/screenshots.sh [PATH/TO/pairsift]
set -euo pipefail
[ -n "${TRACE:-}" ] && set -x
cd "$(dirname "$0")/.."
ROOT=$(pwd)
PROGRAM=$(realpath "${1:-build/app/pairsift}")
OUT="$ROOT/docs/screenshots"
# Where the grid's empty part and the Date check box are at the default font.
GRIDX=${GRIDX:-400} GRIDY=${GRIDY:-200} DATEX=${DATEX:-330} DATEY=${DATEY:-165}

if [ -z "${PAIRSIFT_IN_XVFB:-}" ]; then
    export PAIRSIFT_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" bash "$0" "$PROGRAM"
fi

WORK=$(mktemp -d)
trap 'kill $PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
cp "$PROGRAM" "$(dirname "$PROGRAM")/pairsift.HLP" "$WORK/"
mkdir -p "$OUT"
unset QT_QPA_PLATFORM
export XDG_DATA_HOME="$WORK/xdg"

# A small tree with three sets of duplicates; its volume alone is checked,
# with the tree as its start folder.
TREE="$WORK/Photos and papers"
mkdir -p "$TREE/2023 holiday" "$TREE/backup/2023 holiday" "$TREE/letters"
printf 'sunrise over the bay' >"$TREE/2023 holiday/beach.jpg"
printf 'sunrise over the bay' >"$TREE/backup/2023 holiday/beach.jpg"
printf 'dinner at the harbour' >"$TREE/2023 holiday/harbour.jpg"
printf 'dinner at the harbour' >"$TREE/backup/2023 holiday/harbour.jpg"
printf 'Dear Sam, thank you' >"$TREE/letters/thank-you.odt"
printf 'Dear Sam, thank you' >"$TREE/backup/thank-you.odt"
touch -d '2024-12-31 23:59' "$TREE"/*/* "$TREE"/backup/*/* 2>/dev/null || true
VOLUME=$(stat -c %m "$WORK")
{
    printf '[Options]\r\nFirst Time=0\r\n[Checked]\r\n'
    awk '{print $5}' /proc/self/mountinfo | sort -u | while read -r mp; do
        [ "$mp" = "$VOLUME" ] && continue
        printf '%s=0\r\n' "$mp"
    done
    printf '%s=1\r\n' "$VOLUME"
    printf '[StartDirs]\r\n%s=%s\r\n' "$VOLUME" "$TREE"
} >"$WORK/pairsift.INI"
SETTINGS=$(cat "$WORK/pairsift.INI")

(cd "$WORK" && exec ./pairsift) &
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
press() {  # press WINDOW KEY: the key goes to the window holding the focus
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key "$2"
}
shot() {  # shot WINDOW FILE
    sleep 0.6
    import -window "$1" "$OUT/$2"
}
scan() {  # scan WINDOW: F5, then the time the small tree needs
    press "$1" F5
    sleep 2
}
undo_bar() {  # undo_bar WINDOW FILE: all but the newest to the Trash, shot, undone
    press "$1" alt+m
    sleep 0.3
    xdotool key n
    sleep 0.5
    press "$1" Delete
    sleep 1.5
    shot "$1" "$2"
    press "$1" ctrl+z
    sleep 0.5
}

MAIN=$(window Pairsift)
xdotool windowfocus --sync "$MAIN" 2>/dev/null || true
# The pointer rests on the grid: over a button its tooltip would show, and
# Xvfb, without a compositor, paints a see-through tooltip black.
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
xdotool mousemove $((X + GRIDX)) $((Y + GRIDY))
shot "$MAIN" main-window.png
scan "$MAIN"
shot "$MAIN" main-window-after-scan.png
undo_bar "$MAIN" main-window-undo-bar.png
scan "$MAIN"

press "$MAIN" alt+a
sleep 0.3
xdotool key o
OPT=$(window "Pairsift Options")
eval "$(xdotool getwindowgeometry --shell "$OPT")"
xdotool mousemove $((X + DATEX)) $((Y + DATEY))
shot "$OPT" options-dialog.png
press "$OPT" Escape

sleep 0.3
press "$MAIN" alt+a
sleep 0.3
xdotool key e
EXC=$(window "Pairsift Exclusions")
eval "$(xdotool getwindowgeometry --shell "$EXC")"
xdotool mousemove $((X + 150)) $((Y + 348))
shot "$EXC" exclusions-dialog.png
press "$EXC" Escape

sleep 0.3
press "$MAIN" alt+h
sleep 0.3
xdotool key a
ABOUT=$(window "About Pairsift")
shot "$ABOUT" about-box.png
press "$ABOUT" Return

sleep 0.3
press "$MAIN" F1
HELP=$(window "Pairsift Help")
shot "$HELP" help-window.png

# The same program at twice the scale, as on a high-density screen, with the
# same settings (the first run stored its window and columns).
kill $PID 2>/dev/null || true
wait $PID 2>/dev/null || true
printf '%s' "$SETTINGS" >"$WORK/pairsift.INI"
(cd "$WORK" && QT_SCALE_FACTOR=2 exec ./pairsift) &
PID=$!
MAIN=$(window Pairsift)
scan "$MAIN"
shot "$MAIN" main-window-200.png
undo_bar "$MAIN" main-window-undo-bar-200.png
press "$MAIN" alt+a
sleep 0.3
xdotool key o
OPT=$(window "Pairsift Options")
shot "$OPT" options-dialog-200.png
press "$OPT" Escape
sleep 0.3
press "$MAIN" alt+h
sleep 0.3
xdotool key a
ABOUT=$(window "About Pairsift")
shot "$ABOUT" about-box-200.png
press "$ABOUT" Return
echo "Screenshots in $OUT"
