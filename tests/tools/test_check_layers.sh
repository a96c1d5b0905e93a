#!/usr/bin/env bash
# The layer check fails on each kind of stray include and passes the ones the
# layers allow: every case is one file in an otherwise clean scratch tree.
# Usage: test_check_layers.sh CHECK_SCRIPT [QT_INCLUDE_DIR...]
set -euo pipefail
check=$1
shift
qt_dirs=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
# expect FILE CONTENT WANTED: WANTED is "ok" or a piece of the report.
expect() {
    local file=$1 content=$2 wanted=$3 out rc=0
    rm -rf "$scratch/tree"
    mkdir -p "$scratch/tree/$(dirname "$file")"
    printf '%s\n' "$content" >"$scratch/tree/$file"
    out=$(bash "$check" "$scratch/tree" ${qt_dirs[@]+"${qt_dirs[@]}"} 2>&1) || rc=$?
    if [ "$wanted" = ok ]; then
        [ $rc -eq 0 ] && return
        echo "FAIL: $file with '$content' was refused: $out"
    else
        [ $rc -eq 1 ] && [[ $out == *"$file:"*"$wanted"* ]] && return
        echo "FAIL: $file with '$content' gave rc $rc, wanted '$wanted': $out"
    fi
    failed=1
}

expect engine/A.cpp '#include "platform/FileHandle.h"' ok
expect app/A.cpp '#include "dialogs/OptionForm.h"' ok
expect tests/A.cpp '#include "app/MainForm.h"' ok
expect cli/A.cpp '#include "BuildInfo.h"' ok
expect engine/A.cpp '#include <QObject>' ok
expect platform/A.h '#include "engine/ScanRun.h"' "platform/ includes from engine/"
expect engine/A.cpp '  #  include "settings/IniFile.h"' "engine/ includes from settings/"
expect engine/A.cpp '#include <app/MainForm.h>' "engine/ includes from app/"
expect cli/A.cpp '#include "dialogs/AboutBox.h"' "cli/ includes from dialogs/"
expect dialogs/A.cpp '#include "app/MainForm.h"' "dialogs/ includes from app/"
expect engine/A.cpp '#include "ScanRun.h"' "does not name its folder"
expect engine/A.cpp '#include "nowhere/X.h"' "in no folder of the project"
expect engine/A.cpp '#include <QWidget>' "includes <QWidget> of QtWidgets"
expect cli/A.cpp '#include <QtGui/QColor>' "includes <QtGui/QColor> of QtGui"
expect app/A.cpp '#include <QWidget>' ok
[ $failed -eq 0 ] && echo "layer check ok"
exit $failed
