#!/usr/bin/env bash
# The window's scan (offscreen): its time against pairsift-cli on the same
# tree, the memory a result row costs (peak memory of the scan minus that of a
# scan that finds nothing, divided by the rows), how long the event loop went
# without turning while rows arrived, and how long Abort takes to end a scan.
#   bash bench/bench_window.sh [PAIRS]     (default 60000 pairs: 120,000 result rows)
#   TREE=/work/benchdata/million bash bench/bench_window.sh   (an existing tree)
#   SIZE_ONLY=1 ...    a name-and-size scan instead of a content scan
#   WIN=path/to/window_scan ...   another build of the driver (e.g. an older one)
set -euo pipefail
cd "$(dirname "$0")/.."
PAIRS=${1:-60000}
RUNS=${RUNS:-3}
CLI=$(pwd)/build/cli/pairsift-cli
WIN=${WIN:-$(pwd)/build/bench/window_scan}
[ -x "$CLI" ] && [ -x "$WIN" ] || { echo "build first: bash tools/dev.sh build" >&2; exit 2; }
WORK=$(mktemp -d /tmp/pairsift-winbench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
if [ -n "${TREE:-}" ]; then
    TREE=$(cd "$TREE" && pwd)
else
    TREE=$WORK/tree
    echo "Generating $PAIRS pairs of identical files ..."
    python3 - "$TREE" "$PAIRS" <<'PY'
import os, random, sys
root, pairs = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(pairs):
    data = os.urandom(rng.randint(64, 3000))
    for copy in range(2):
        folder = os.path.join(root, "c%d" % copy, "d%d" % (i // 500))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%d" % i), "wb") as f:
            f.write(data)
PY
fi
if [ -n "${SIZE_ONLY:-}" ]; then CLI_ARGS=(--size --name); WIN_ARGS=(--size-only); else CLI_ARGS=(--size --contents); WIN_ARGS=(); fi
mkdir -p "$WORK/settings" "$WORK/empty"
# Peak memory in kB as the kernel counts it, read by /usr/bin/time so that any
# build of the driver can be measured.
peak() { /usr/bin/time -f '%M' -o "$WORK/peak" "$@" >"$WORK/out" 2>/dev/null; cat "$WORK/peak"; }
"$CLI" "${CLI_ARGS[@]}" "$TREE" >/dev/null 2>&1  # warm the cache
cli_times=(); win_times=(); per_row=(); gaps=()
for r in $(seq "$RUNS"); do
    empty_kb=$(peak "$WIN" "${WIN_ARGS[@]}" "$WORK/settings" "$WORK/empty")
    s=$(date +%s.%N); "$CLI" "${CLI_ARGS[@]}" "$TREE" >/dev/null 2>&1; e=$(date +%s.%N)
    cli_times+=("$(echo "$e - $s" | bc)")
    s=$(date +%s.%N); kb=$(peak "$WIN" "${WIN_ARGS[@]}" "$WORK/settings" "$TREE"); e=$(date +%s.%N)
    out=$(cat "$WORK/out")
    win_times+=("$(echo "$e - $s" | bc)")
    rows=$(awk '{print $2}' <<<"$out")
    per_row+=("$(( (kb - empty_kb) * 1024 / rows ))")
    gaps+=("$(awk '{for (i = 1; i < NF; i++) if ($i == "max_gap_ms") print $(i + 1)}' <<<"$out")")
    echo "round $r: cli ${cli_times[-1]} s, window ${win_times[-1]} s, peak ${kb} kB (empty scan ${empty_kb} kB)," \
         "${per_row[-1]} bytes a row ($out)"
done
python3 - "${cli_times[*]}" "${win_times[*]}" "${per_row[*]}" "${gaps[*]:-}" <<'PY'
import statistics, sys
c = statistics.median(map(float, sys.argv[1].split()))
w = statistics.median(map(float, sys.argv[2].split()))
b = statistics.median(map(int, sys.argv[3].split()))
print(f"median: pairsift-cli {c:.3f} s, window {w:.3f} s, window/cli = {w/c:.2f}x (target <= 1.3x)")
print(f"median: {b} bytes a row above the empty scan (target <= 200)")
if sys.argv[4].strip():
    g = statistics.median(map(float, sys.argv[4].split()))
    print(f"median: longest pause of the event loop while rows arrived {g:.1f} ms")
PY
if [ -n "${ABORT_AT:-}" ]; then
    for r in $(seq "$RUNS"); do
        "$WIN" "${WIN_ARGS[@]}" --abort-at "$ABORT_AT" "$WORK/settings" "$TREE" 2>/dev/null |
            sed "s/^/abort round $r: /"
    done
fi
