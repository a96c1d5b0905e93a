#!/usr/bin/env bash
# `cmake --install --strip` into a scratch DESTDIR puts every file in its place
# and strips the programs, the icons have the size their folder names, the
# installed pairsift-cli runs and finds a pair, and the help lies where the
# program looks for it (beside the program, else ../share/pairsift/ from it).
# Usage: test_install_layout.sh BUILD_DIR VERSION WITH_APP(0|1)
set -euo pipefail
. "$(dirname "$0")/common.sh"
build=$1 version=$2 with_app=$3
need cmake od readelf
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install failed"; }

expected=(usr/bin/pairsift-cli usr/share/man/man1/pairsift-cli.1.gz
          usr/share/doc/pairsift/copyright usr/share/doc/pairsift/changelog.gz)
if [ "$with_app" = 1 ]; then
    expected+=(usr/bin/pairsift usr/share/man/man1/pairsift.1.gz usr/share/pairsift/pairsift.HLP
               "usr/share/applications/$APP_ID.desktop" "usr/share/metainfo/$APP_ID.metainfo.xml"
               "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg")
    for size in 16 22 24 32 48 64 128 256; do
        expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png")
    done
fi
for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || fail "$f is not installed"
done
for f in "$root"/usr/bin/*; do
    [ -x "$f" ] || fail "$f is not executable"
    # --strip, as the README installs, leaves neither symbols nor debugging information.
    ! readelf -S -W "$f" | grep -qE ' \.(symtab|debug_[a-z]+) ' || fail "$f is not stripped"
done
# Nothing else: no test program, library or header slips into the install.
unexpected=$(cd "$root" && find . -type f | sed 's|^\./||' | sort |
             comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$unexpected" ] || fail "installed but not expected: $unexpected"

if [ "$with_app" = 1 ]; then
    for png in "$root"/usr/share/icons/hicolor/*x*/apps/$APP_ID.png; do
        dir=$(basename "$(dirname "$(dirname "$png")")")
        read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
        size="$(( (w1 << 24) | (w2 << 16) | (w3 << 8) | w4 ))x$(( (h1 << 24) | (h2 << 16) | (h3 << 8) | h4 ))"
        [ "$size" = "$dir" ] || fail "$png is $size, not $dir"
    done
    help=$(cd "$root/usr/bin/../share/pairsift" && pwd)/pairsift.HLP
    [ -s "$help" ] || fail "the help is not at bin/../share/pairsift/pairsift.HLP"
    grep -qi '<a name="contents"\|id="contents"' "$help" || fail "the installed help has no contents topic"
fi

out=$("$root/usr/bin/pairsift-cli" --version) || fail "the installed pairsift-cli --version failed"
[ "$out" = "pairsift-cli $version" ] || fail "the installed pairsift-cli says '$out'"
mkdir -p "$tmp/tree/a" "$tmp/tree/b"
echo same >"$tmp/tree/a/f.txt"
echo same >"$tmp/tree/b/f.txt"
found=$(cd "$tmp" && TMPDIR=$tmp XDG_CACHE_HOME=$tmp/cache "$root/usr/bin/pairsift-cli" --contents "$tmp/tree" 2>/dev/null) ||
    fail "the installed pairsift-cli failed on a small tree"
[ "$found" = "$(printf '%s\n%s\n' "$tmp/tree/a/f.txt" "$tmp/tree/b/f.txt")" ] ||
    fail "the installed pairsift-cli found: $found"
echo "install layout ok"
