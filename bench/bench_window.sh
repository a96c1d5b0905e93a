#!/usr/bin/env bash
# The window's scan (offscreen) against pairsift-cli on the same tree, with
# content comparison and many result rows.
#   bash bench/bench_window.sh [PAIRS]   (default 60000 pairs: 120,000 result rows)
set -euo pipefail
cd "$(dirname "$0")/.."
PAIRS=${1:-60000}
RUNS=${RUNS:-3}
CLI=$(pwd)/build/cli/pairsift-cli
WIN=$(pwd)/build/bench/window_scan
[ -x "$CLI" ] && [ -x "$WIN" ] || { echo "build first: bash tools/dev.sh build" >&2; exit 2; }
WORK=$(mktemp -d /tmp/pairsift-winbench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
echo "Generating $PAIRS pairs of identical files ..."
python3 - "$WORK/tree" "$PAIRS" <<'PY'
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
mkdir -p "$WORK/settings"
"$CLI" --size --contents "$WORK/tree" >/dev/null 2>&1  # warm the cache
cli_times=(); win_times=()
for r in $(seq "$RUNS"); do
    s=$(date +%s.%N); "$CLI" --size --contents "$WORK/tree" >/dev/null 2>&1; e=$(date +%s.%N)
    cli_times+=("$(echo "$e - $s" | bc)")
    s=$(date +%s.%N); out=$("$WIN" "$WORK/settings" "$WORK/tree" 2>/dev/null); e=$(date +%s.%N)
    win_times+=("$(echo "$e - $s" | bc)")
    echo "round $r: cli ${cli_times[-1]} s, window ${win_times[-1]} s ($out)"
done
python3 - "${cli_times[*]}" "${win_times[*]}" <<'PY'
import statistics, sys
c = statistics.median(map(float, sys.argv[1].split()))
w = statistics.median(map(float, sys.argv[2].split()))
print(f"median: pairsift-cli {c:.3f} s, window {w:.3f} s, window/cli = {w/c:.2f}x (target <= 1.3x)")
PY
