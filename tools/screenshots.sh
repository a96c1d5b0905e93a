#!/usr/bin/env bash
# Takes the screenshots in docs/screenshots/ of the main window, the two
# dialogs and the about box, under Xvfb, and the main window and the options
# dialog once more at 200% scale. Needs xvfb, xdotool and imagemagick.
#   bash tools/screenshots.sh [PATH/TO/pairsift]
set -euo pipefail
[ -n "${TRACE:-}" ] && set -x
cd "$(dirname "$0")/.."
ROOT=$(pwd)
PROGRAM=$(realpath "${1:-build/app/pairsift}")
OUT="$ROOT/docs/screenshots"

if [ -z "${PAIRSIFT_IN_XVFB:-}" ]; then
    export PAIRSIFT_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" "$PROGRAM"
fi

WORK=$(mktemp -d)
trap 'kill $PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
cp "$PROGRAM" "$(dirname "$PROGRAM")/pairsift.HLP" "$WORK/"
mkdir -p "$OUT"
unset QT_QPA_PLATFORM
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

MAIN=$(window Pairsift)
xdotool windowfocus --sync "$MAIN" 2>/dev/null || true
# The pointer over the greyed Delete button shows its hint in the status line.
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
xdotool mousemove $((X + 203)) $((Y + 36))
shot "$MAIN" main-window.png

press "$MAIN" alt+a
sleep 0.3
xdotool key o
OPT=$(window "Pairsift Options")
eval "$(xdotool getwindowgeometry --shell "$OPT")"
xdotool mousemove $((X + 300)) $((Y + 93))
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

# The same program at twice the scale, as on a high-density screen.
kill $PID 2>/dev/null || true
wait $PID 2>/dev/null || true
(cd "$WORK" && QT_SCALE_FACTOR=2 exec ./pairsift) &
PID=$!
MAIN=$(window Pairsift)
shot "$MAIN" main-window-200.png
press "$MAIN" alt+a
sleep 0.3
xdotool key o
OPT=$(window "Pairsift Options")
shot "$OPT" options-dialog-200.png
press "$OPT" Escape
echo "Screenshots in $OUT"
