#!/usr/bin/env bash
# The window's start-up with a delete journal of ENTRIES moves (100,000 by
# default) against its start-up without one, in turns, RUNS rounds (5 by
# default); prints the medians, their ratio (target <= 1.2) and how long
# reading the whole journal takes, as an undo does first.
#   bash bench/bench_journal.sh [ENTRIES]
#   WIN=path/to/window_start ...   another build of the driver
set -euo pipefail
cd "$(dirname "$0")/.."
ENTRIES=${1:-100000}
RUNS=${RUNS:-5}
WIN=${WIN:-$(pwd)/build/bench/window_start}
[ -x "$WIN" ] || { echo "build first: cmake --build build --target window_start" >&2; exit 2; }
WORK=$(mktemp -d /tmp/pairsift-journalbench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/none" "$WORK/large"
# A journal as a delete of that many files into the Dupe$$$$ folder writes it.
python3 - "$WORK/large/pairsift.JNL" "$ENTRIES" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    f.write("Pairsift delete journal 2\nbatch dupe 1765000000\n")
    for i in range(1, n + 1):
        origin = "/media/archive/photos/%04d/IMG_%06d%%20copy.jpg" % (i // 500, i)
        dest = "/media/archive/Dupe$$$$/photos/%04d/IMG_%06d%%20copy.jpg" % (i // 500, i)
        f.write("move %d %s %s - 2049 %d %d 1700000000 %d 755 /media/archive\ndone %d\n"
                % (i, origin, dest.replace("$", "%24"), 1000000 + i, 100000 + i, i * 7919 % 1000000000, i))
PY
echo "journal: $(wc -c <"$WORK/large/pairsift.JNL") bytes, $ENTRIES moves"
"$WIN" "$WORK/none" >/dev/null 2>&1 || true  # warm the caches
none=(); large=(); loads=()
for r in $(seq "$RUNS"); do
    for which in none large; do
        s=$(date +%s.%N)
        out=$("$WIN" "$WORK/$which" 2>/dev/null)
        e=$(date +%s.%N)
        wall=$(echo "($e - $s) * 1000" | bc)
        if [ "$which" = none ]; then none+=("$wall"); else large+=("$wall"); fi
        echo "round $r, $which: process ${wall} ms ($out)"
    done
    out=$("$WIN" "$WORK/large" --load 2>/dev/null)
    loads+=("$(awk '{for (i = 1; i < NF; i++) if ($i == "load_ms") print $(i + 1)}' <<<"$out")")
    echo "round $r, reading the whole journal: $out"
done
python3 - "${none[*]}" "${large[*]}" "${loads[*]}" <<'PY'
import statistics, sys
n = statistics.median(map(float, sys.argv[1].split()))
l = statistics.median(map(float, sys.argv[2].split()))
load = statistics.median(map(float, sys.argv[3].split()))
print(f"median start-up: without a journal {n:.0f} ms, with the journal {l:.0f} ms, ratio {l/n:.2f} (target <= 1.2)")
print(f"median time to read the whole journal: {load:.0f} ms")
PY
