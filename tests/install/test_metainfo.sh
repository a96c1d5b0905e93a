#!/usr/bin/env bash
# The AppStream metainfo passes the validator (without the network), and its
# newest release is the version being built.
# Usage: test_metainfo.sh SOURCE_DIR VERSION
set -euo pipefail
. "$(dirname "$0")/common.sh"
src=$1 version=$2
need appstreamcli
metainfo=$src/data/$APP_ID.metainfo.xml
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
first=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1)
[ "$first" = "<release version=\"$version\"" ] ||
    fail "the newest release in the metainfo is not $version: $first"
echo "metainfo ok"
