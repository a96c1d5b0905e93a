#!/usr/bin/env bash
# The man page of pairsift-cli renders without a warning, names the version
# being built, and describes every option the program's usage names.
# Usage: test_manpage.sh SOURCE_DIR PAIRSIFT_CLI VERSION
set -euo pipefail
. "$(dirname "$0")/common.sh"
src=$1 cli=$2 version=$3
need groff
page=$src/cli/pairsift-cli.1
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
if command -v man >/dev/null 2>&1; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns: $warnings"
fi
grep -q "^\.TH PAIRSIFT-CLI 1 .*\"pairsift $version\"" "$page" || fail "the page does not name version $version"
text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | sed 's/‐/-/g')
for option in $("$cli" --help | grep -oE -- '--[a-z][a-z-]*|(^|[[ ])-0' | tr -d '[ ' | sort -u); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$text" || fail "the page does not describe $option"
done
for status in 0 1 2 129 130 141 143; do
    grep -qE "^ +([0-9]+, )*$status(,|\$| )" <<<"$text" || fail "the page does not describe exit status $status"
done
grep -qF "could not be read" <<<"$text" || fail "the page does not describe the unreadable warning"
echo "man page ok"
