#!/usr/bin/env bash
# Installs what the build needs (only what is missing), builds, and then
#   run [FOLDER...]  builds only the programs and starts the window; without
#                    a display, installs xvfb and xauth (for xvfb-run) and
#                    searches the folders (the home folder when none is named)
#                    with pairsift-cli instead
#   test             runs every test: the layer check, the normal build, the
#                    clang-tidy checks over the project's sources, a build
#                    with AddressSanitizer and UndefinedBehaviorSanitizer, a
#                    build with ThreadSanitizer of the threaded tests, then
#                    the fuzzers for a bounded time; the builds here treat
#                    warnings as errors
#   build            only builds
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libgtest-dev libgmock-dev liburing-dev
          fonts-liberation)
TEST_PACKAGES=(clang libclang-rt-14-dev clang-tidy xvfb xauth xdotool x11-apps unrtf trash-cli
               desktop-file-utils appstream groff-base man-db dpkg-dev lintian
               libfuse3-dev fuse3 btrfs-progs xfsprogs e2fsprogs)
# What the window needs without a display: a virtual X server (xvfb-run).
VIRTUAL_DISPLAY_PACKAGES=(xvfb xauth)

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

# The checks of .clang-tidy over the project's own files (not Qt's, not the
# generated ones), from the normal build's compile commands, one file per
# processor; any finding fails. Bounded by PAIRSIFT_TIDY_SECONDS (1800).
tidy() {
    local own="^$ROOT/(platform|settings|engine|removal|cli|dialogs|app|bench|tests|fuzz|tools)/"
    echo "Running clang-tidy"
    if ! timeout "${PAIRSIFT_TIDY_SECONDS:-1800}" run-clang-tidy -quiet -p build -j"$JOBS" \
            -header-filter="$own" "$own" >build/clang-tidy.log 2>&1; then
        grep -E -A3 'warning:|error:' build/clang-tidy.log | head -n 200
        echo "clang-tidy found something (or ran out of time); the whole log is build/clang-tidy.log" >&2
        exit 1
    fi
}

# The tests that run work on threads (label "threads"), built with clang's
# ThreadSanitizer; any report fails. Its runtime cannot map its shadow memory
# when the kernel spreads mappings over more than 28 bits, so the run is made
# without address randomization then.
tsan() {
    local dir=build-tsan run=()
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAIRSIFT_TSAN=ON \
        -DPAIRSIFT_WERROR=ON >/dev/null
    cmake --build "$dir" -j"$JOBS" --target test_platform test_engine test_contents test_version test_removal test_app test_windows
    if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
        run=(setarch "$(uname -m)" -R)
    fi
    (cd "$dir" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
        "${run[@]}" ctest --output-on-failure --timeout 300 -j"$JOBS" -L threads)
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
    build build -DPAIRSIFT_WERROR=OFF
    ;;
run)
    install_missing "${PACKAGES[@]}"
    # Only the programs: the tests and benchmarks are built by `test`.
    cmake -S "$ROOT" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAIRSIFT_WERROR=OFF >/dev/null
    targets=(pairsift-cli)
    grep -q '^PAIRSIFT_BUILD_APP:BOOL=OFF' build/CMakeCache.txt || targets+=(pairsift)
    cmake --build build -j"$JOBS" --target "${targets[@]}"
    if [ -x build/app/pairsift ] && has_display; then
        exec build/app/pairsift "$@"
    fi
    [ $# -eq 0 ] && set -- "$HOME"
    if [ -x build/app/pairsift ]; then
        # So that the hint below works as given.
        install_missing "${VIRTUAL_DISPLAY_PACKAGES[@]}" ||
            echo "Could not install ${VIRTUAL_DISPLAY_PACKAGES[*]} for xvfb-run" >&2
        echo "No graphical display found, so pairsift-cli searches $* instead" \
             "(for the window: xvfb-run -a bash tools/dev.sh run)" >&2
    else
        echo "The program was not built, so pairsift-cli searches $* instead" >&2
    fi
    exec build/cli/pairsift-cli "$@"
    ;;
test)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    bash tools/check-layers.sh
    build build -DPAIRSIFT_WERROR=ON
    (cd build && ctest --output-on-failure --timeout 300 -j"$JOBS")
    tidy
    build build-asan -DPAIRSIFT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DPAIRSIFT_WERROR=ON
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure --timeout 300 -j"$JOBS" -LE no-sanitize)
    tsan
    fuzz
    ;;
*)
    echo "usage: bash tools/dev.sh run [FOLDER...] | test | build" >&2
    exit 2
    ;;
esac
