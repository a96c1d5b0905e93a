#!/usr/bin/env bash
# Renders the sample report of the report tests with LibreOffice and saves its
# first page as docs/screenshots/report.png. Needs libreoffice-writer-nogui
# and poppler-utils (not part of the test packages).
#   bash tools/report-screenshot.sh [BUILD-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-build}
cmake --build "$BUILD" -j2 --target test_app >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PAIRSIFT_KEEP_REPORT="$WORK/pairsift.RTF" QT_QPA_PLATFORM=offscreen \
    "$BUILD/tests/test_app" --gtest_filter=RtfReport.UnrtfReadsTheTable >/dev/null
# A profile of its own, so a running LibreOffice of the user is not disturbed.
libreoffice -env:UserInstallation="file://$WORK/profile" --headless --convert-to pdf \
    --outdir "$WORK" "$WORK/pairsift.RTF" >/dev/null
mkdir -p "$ROOT/docs/screenshots"
pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$WORK/pairsift.pdf" "$ROOT/docs/screenshots/report"
echo "Saved docs/screenshots/report.png"
