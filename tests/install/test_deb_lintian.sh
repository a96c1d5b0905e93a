#!/usr/bin/env bash
# lintian finds neither an error nor a warning in the Debian package that
# `cpack -G DEB` builds (informational remarks are allowed).
# Usage: test_deb_lintian.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/common.sh"
build=$1
need cpack dpkg-deb lintian
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build_deb "$build"
# --fail-on makes the status say whether an error or a warning was found; the
# report is printed either way, so a failure names its tags.
if ! report=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1); then
    printf '%s\n' "$report"
    fail "lintian finds errors or warnings in $(basename "$deb")"
fi
printf '%s\n' "$report"
echo "lintian ok: $(basename "$deb")"
