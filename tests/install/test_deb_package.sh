#!/usr/bin/env bash
# `cpack -G DEB` builds a package that holds the programs and their files at
# /usr, and depends on the packages of the libraries the programs link.
# Usage: test_deb_package.sh BUILD_DIR VERSION WITH_APP(0|1)
set -euo pipefail
. "$(dirname "$0")/common.sh"
build=$1 version=$2 with_app=$3
need cpack dpkg-deb dpkg-shlibdeps
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build_deb "$build"

[ "$(dpkg-deb -f "$deb" Package)" = pairsift ] || fail "the package is not named pairsift"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6core6' <<<"$depends" || fail "the package does not depend on Qt Core: $depends"
grep -q 'libc6' <<<"$depends" || fail "the package does not depend on the C library: $depends"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./||')
expected=(usr/bin/pairsift-cli usr/share/man/man1/pairsift-cli.1.gz
          usr/share/doc/pairsift/copyright usr/share/doc/pairsift/changelog.gz)
if [ "$with_app" = 1 ]; then
    grep -q 'libqt6widgets6' <<<"$depends" || fail "the package does not depend on Qt Widgets: $depends"
    grep -q 'qt6-qpa-plugins' <<<"$depends" || fail "the package does not depend on Qt's display plugins: $depends"
    expected+=(usr/bin/pairsift usr/share/man/man1/pairsift.1.gz usr/share/pairsift/pairsift.HLP
               "usr/share/applications/$APP_ID.desktop" "usr/share/metainfo/$APP_ID.metainfo.xml"
               "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg")
    for size in 16 22 24 32 48 64 128 256; do
        expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png")
    done
fi
for f in "${expected[@]}"; do
    grep -qx -- "$f" <<<"$contents" || fail "the package does not hold $f"
done
# The changelog's newest entry is the version being packed.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/pairsift/changelog.gz | gzip -dc | head -n 1 |
    grep -qF "pairsift ($version) " || fail "the changelog's newest entry is not version $version"
echo "Debian package ok: $(basename "$deb")"
