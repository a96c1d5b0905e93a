#!/usr/bin/env bash
# The man pages of pairsift-cli and pairsift render without a warning and name
# the version being built; pairsift-cli's describes every option the
# program's usage names, and its examples for -0 work as printed.
# Usage: test_manpage.sh SOURCE_DIR PAIRSIFT_CLI VERSION
set -euo pipefail
. "$(dirname "$0")/common.sh"
src=$1 cli=$2 version=$3
need groff
for page in "$src/cli/pairsift-cli.1" "$src/app/pairsift.1"; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
    if command -v man >/dev/null 2>&1; then
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man warns on $page: $warnings"
    fi
    title=$(basename "$page" .1 | tr a-z A-Z)
    grep -q "^\.TH $title 1 .*\"pairsift $version\"" "$page" || fail "$page does not name version $version"
done
page=$src/cli/pairsift-cli.1
text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null | sed 's/‐/-/g')
for option in $("$cli" --help | grep -oE -- '--[a-z][a-z-]*|(^|[[ ])-0' | tr -d '[ ' | sort -u); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$text" || fail "the page does not describe $option"
done
for status in 0 1 2 129 130 141 143; do
    grep -qE "^ +([0-9]+, )*$status(,|\$| )" <<<"$text" || fail "the page does not describe exit status $status"
done
grep -qF "could not be read" <<<"$text" || fail "the page does not describe the unreadable warning"

# The examples that read -0's output are run as printed, on a tree of two sets
# whose names hold a space, so an empty name or a split one shows.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree=$tmp/tree
mkdir -p "$tree/a b" "$tree/c" "$tree/d"
echo one >"$tree/a b/x 1"
echo one >"$tree/c/x 1"
echo two >"$tree/c/y"
echo two >"$tree/d/y"
echo two >"$tree/d/y 2"
examples=$(sed -n '/^EXAMPLES/,/^[A-Z]/p' <<<"$text" | awk '
    /^              [^ ]/ && !block { block = 1; n++ }
    /^              / && block { sub(/^              /, ""); print n "\t" $0; next }
    { block = 0 }')
ran=0
for n in $(cut -f1 <<<"$examples" | sort -un); do
    example=$(awk -F'\t' -v n="$n" '$1 == n { sub(/^[0-9]+\t/, ""); print }' <<<"$examples")
    grep -q -- ' -0 ' <<<"$example" || continue
    script=${example//\~\/Photos/\"$tree\"}
    script=${script//pairsift-cli/\"$cli\"}
    out=$(cd "$tmp" && TMPDIR=$tmp bash -o pipefail -c "$script" 2>"$tmp/err") ||
        fail "the example failed: $example: $(cat "$tmp/err")"
    # Only the summary goes to standard error: ls complains of an empty name.
    errors=$(grep -v '^Found ' "$tmp/err" || true)
    [ -z "$errors" ] || fail "the example wrote errors: $example: $errors"
    listed=$(grep -c "$tree/" <<<"$out")
    case "$example" in
    *"while IFS="*) want=3 ;;  # all but one of each set
    *) want=5 ;;
    esac
    [ "$listed" = "$want" ] || fail "the example listed $listed files, not $want: $example: $out"
    ran=$((ran + 1))
done
[ "$ran" = 2 ] || fail "found $ran examples that read -0's output, not 2"
echo "man page ok"
