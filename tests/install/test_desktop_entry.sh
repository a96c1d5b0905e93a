#!/usr/bin/env bash
# The desktop entry passes the validator, and the entry, the metainfo and the
# icons use one id, so the desktop finds the icon and the software centre the
# entry.  Usage: test_desktop_entry.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/common.sh"
src=$1
need desktop-file-validate
desktop=$src/data/$APP_ID.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
grep -qx "Icon=$APP_ID" "$desktop" || fail "the entry's Icon is not $APP_ID"
grep -qx "Exec=pairsift" "$desktop" || fail "the entry does not start pairsift"
grep -q "<id>$APP_ID</id>" "$src/data/$APP_ID.metainfo.xml" || fail "the metainfo's id is not $APP_ID"
grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$src/data/$APP_ID.metainfo.xml" ||
    fail "the metainfo does not launch $APP_ID.desktop"
grep -q "setDesktopFileName(\"$APP_ID\")" "$src/app/Application.cpp" ||
    fail "the program does not name its desktop entry $APP_ID"
# An X11 desktop matches the window by its WM_CLASS class, which Qt takes from the application's name.
grep -q 'setApplicationName("Pairsift")' "$src/app/Application.cpp" && grep -qx "StartupWMClass=Pairsift" "$desktop" ||
    fail "the entry's StartupWMClass is not the program's application name"
echo "desktop entry ok"
