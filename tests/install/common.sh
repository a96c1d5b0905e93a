# Shared by the install tests: skipping (exit 77, which CTest reports as
# skipped) when a tool is missing, and failing with a reason.
need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
APP_ID=io.github.pairsift.Pairsift
# Packs the build's Debian package into $tmp/out with cpack and sets deb to
# its path; needs tmp (a scratch folder) and the build folder as $1.
build_deb() {
    local build=$1
    (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out") >"$tmp/cpack.log" 2>&1 ||
        { cat "$tmp/cpack.log"; fail "cpack -G DEB failed"; }
    local debs=("$tmp"/out/pairsift_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single pairsift_*.deb: $(ls "$tmp/out")"
    deb=${debs[0]}
}
