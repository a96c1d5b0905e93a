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
