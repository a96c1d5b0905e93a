#!/usr/bin/env bash
# Fails when a folder includes from a layer above it, when an include of the
# project does not name its folder from the repository root, or when code
# below the windows (platform/, settings/, engine/, cli/, removal/) includes
# a Qt header other than Qt Core's. Prints each offending line as
# FILE:LINE: reason.
# Usage: check-layers.sh [SOURCE_DIR [QT_INCLUDE_DIR...]]
#   SOURCE_DIR      the repository root (by default, the one holding tools/)
#   QT_INCLUDE_DIR  where Qt's module folders (QtCore, QtWidgets, ...) are,
#                   or one of them; by default asked of qmake6
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
[ $# -gt 0 ] && shift

# What each folder may include besides itself: the layers drawn in
# docs/ARCHITECTURE.md. Tests, benchmarks, fuzzers and tools use anything.
declare -A may=(
    [platform]=""
    [settings]="platform"
    [engine]="platform"
    [removal]="platform settings engine"
    [cli]="platform settings engine removal"
    [dialogs]="platform settings"
    [app]="platform settings engine removal dialogs"
    [bench]="*"
    [tests]="*"
    [fuzz]="*"
    [tools]="*"
)
# The folders that stay without windows: Qt Core is all the Qt they use.
core_only="platform settings engine removal cli"
# Headers the build writes rather than the repository holds.
generated="BuildInfo.h"

# Qt's module folders, to tell whose header <QFoo> is.
qt_dirs=()
for d in "$@"; do
    [ -d "$d/QtCore" ] && qt_dirs+=("$d")
    [ "$(basename "$d")" = QtCore ] && qt_dirs+=("$(dirname "$d")")
done
if [ ${#qt_dirs[@]} -eq 0 ]; then
    for q in qmake6 /usr/lib/qt6/bin/qmake6 qmake; do
        if command -v "$q" >/dev/null 2>&1; then
            d=$("$q" -query QT_INSTALL_HEADERS 2>/dev/null || true)
            [ -d "$d/QtCore" ] && qt_dirs+=("$d") && break
        fi
    done
fi
if [ ${#qt_dirs[@]} -eq 0 ]; then
    echo "check-layers: Qt's headers were not found; name their folder" >&2
    exit 2
fi
qt=${qt_dirs[0]}

# The Qt module a header belongs to ("" when none has it).
qt_module() {
    local header=$1 m
    case "$header" in
    Qt*/*) echo "${header%%/*}"; return ;;
    esac
    for m in "$qt"/Qt*; do
        [ -e "$m/$header" ] && { basename "$m"; return; }
    done
    echo ""
}

failures=0
fail() {
    echo "$1: $2"
    failures=$((failures + 1))
}

known=" ${!may[*]} "
for folder in "${!may[@]}"; do
    [ -d "$root/$folder" ] || continue
    allowed=" $folder ${may[$folder]} "
    while IFS= read -r -d '' file; do
        rel=${file#"$root"/}
        n=0
        while IFS= read -r line; do
            n=$((n + 1))
            [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
            kind=${BASH_REMATCH[1]} target=${BASH_REMATCH[2]}
            top=${target%%/*}
            if [ "$kind" = '"' ] || [[ $known == *" $top "* && $target == */* ]]; then
                if [[ $target != */* ]]; then
                    [[ " $generated " == *" $target "* ]] ||
                        fail "$rel:$n" "\"$target\" does not name its folder from the repository root"
                elif [[ $known != *" $top "* ]]; then
                    fail "$rel:$n" "\"$target\" is in no folder of the project"
                elif [ "${may[$folder]}" != "*" ] && [[ $allowed != *" $top "* ]]; then
                    fail "$rel:$n" "$folder/ includes from $top/, a layer it may not reach"
                fi
            elif [[ " $core_only " == *" $folder "* && $target == Q* ]]; then
                module=$(qt_module "$target")
                if [ -n "$module" ] && [ "$module" != QtCore ]; then
                    fail "$rel:$n" "$folder/ stays below the windows but includes <$target> of $module"
                fi
            fi
        done <"$file"
    done < <(find "$root/$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) -print0)
done

if [ $failures -gt 0 ]; then
    echo "check-layers: $failures include(s) break the layers (see docs/ARCHITECTURE.md)" >&2
    exit 1
fi
echo "check-layers: every include stays within its layer"
