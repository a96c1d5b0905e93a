#!/usr/bin/env bash
# Installs what the build needs (only what is missing), builds, and then
#   run [FOLDER...]  starts the program; without a display, searches the
#                    folders (the home folder when none is named) with
#                    pairsift-cli instead
#   test             runs every test: the normal build, then a build with
#                    AddressSanitizer and UndefinedBehaviorSanitizer, then the
#                    fuzzer of the version reader for a bounded time
#   build            only builds
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libgtest-dev libgmock-dev liburing-dev
          fonts-liberation)
TEST_PACKAGES=(clang libclang-rt-14-dev xvfb xauth xdotool x11-apps unrtf trash-cli
               desktop-file-utils appstream groff-base man-db dpkg-dev
               libfuse3-dev fuse3)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {  # build DIR [cmake options...]
    local dir=$1; shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$JOBS"
}

# The parsers of outside files (the version reader takes files from anywhere
# the user scans; the settings file may be edited by hand) are fuzzed for a
# bounded time (PAIRSIFT_FUZZ_SECONDS, 60 by default, half that for the
# settings file), each from a fresh copy of its fixtures; any finding fails.
fuzz_one() {  # fuzz_one TARGET SECONDS MAX_LEN SEED...
    local dir=build-fuzz target=$1 seconds=$2 maxlen=$3
    shift 3
    rm -rf "$dir/corpus-$target" "$dir/artifacts-$target"
    mkdir -p "$dir/corpus-$target" "$dir/artifacts-$target"
    cp "$@" "$dir/corpus-$target/"
    echo "Fuzzing $target for ${seconds}s"
    if ! "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -max_len="$maxlen" \
            -artifact_prefix="$dir/artifacts-$target/" "$dir/corpus-$target" >"$dir/$target.log" 2>&1; then
        tail -n 60 "$dir/$target.log"
        echo "The fuzzer found a fault; the input is in $dir/artifacts-$target/" >&2
        exit 1
    fi
    grep -E '^Done [0-9]+ runs' "$dir/$target.log" || true
}

fuzz() {
    local dir=build-fuzz seconds=${PAIRSIFT_FUZZ_SECONDS:-60}
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAIRSIFT_FUZZ=ON \
        -DPAIRSIFT_BUILD_APP=OFF -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$dir" -j"$JOBS" --target fuzz_VersionInfo fuzz_IniFile
    fuzz_one fuzz_VersionInfo "$seconds" 8192 tests/fixtures/pe/*.exe tests/fixtures/pe/*.dll
    fuzz_one fuzz_IniFile $(( (seconds + 1) / 2 )) 4096 tests/fixtures/ini/*.INI
}

# Whether Qt finds somewhere to show the window: the X11 and Wayland back ends
# need their server, the others (offscreen, vnc, ...) do not.
has_display() {
    local platform=${QT_QPA_PLATFORM:-}
    case "${platform%%[:;]*}" in
    "" | xcb | wayland*) [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] ;;
    *) return 0 ;;
    esac
}

cmd=${1:-run}
[ $# -gt 0 ] && shift
case "$cmd" in
build)
    install_missing "${PACKAGES[@]}"
    build build
    ;;
run)
    install_missing "${PACKAGES[@]}"
    build build
    if [ -x build/app/pairsift ] && has_display; then
        exec build/app/pairsift "$@"
    fi
    [ $# -eq 0 ] && set -- "$HOME"
    if [ -x build/app/pairsift ]; then
        echo "No graphical display found, so pairsift-cli searches $* instead" \
             "(for the window: xvfb-run -a bash tools/dev.sh run)" >&2
    else
        echo "The program was not built, so pairsift-cli searches $* instead" >&2
    fi
    exec build/cli/pairsift-cli "$@"
    ;;
test)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build build
    (cd build && ctest --output-on-failure --timeout 300 -j"$JOBS")
    build build-asan -DPAIRSIFT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure --timeout 300 -j"$JOBS" -LE no-sanitize)
    fuzz
    ;;
*)
    echo "usage: bash tools/dev.sh run [FOLDER...] | test | build" >&2
    exit 2
    ;;
esac
