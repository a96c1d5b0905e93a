#!/usr/bin/env bash
# A permanent delete of many checked files through the window's Delete command
# (offscreen, the build/bench/window_delete driver, after a name-and-size
# scan) against `xargs -0 rm` on the same files, each on a fresh copy of the
# tree.
#   bash bench/bench_delete.sh [PAIRS]   (default 100000 pairs: 100,000 checked files)
# BENCH_DIR picks the file system (default /tmp); /dev/shm (tmpfs) measures
# the programs rather than the disk's journal.
set -euo pipefail
cd "$(dirname "$0")/.."
PAIRS=${1:-100000}
RUNS=${RUNS:-3}
DEL=$(pwd)/build/bench/window_delete
[ -x "$DEL" ] || { echo "build first: bash tools/dev.sh build" >&2; exit 2; }
WORK=$(mktemp -d "${BENCH_DIR:-/tmp}/pairsift-delbench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
echo "Generating $PAIRS pairs (k/ keeps one copy, c/ holds the checked one) ..."
python3 - "$WORK/template" "$PAIRS" "$WORK/list" <<'PY'
import os, sys
root, pairs, listing = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(listing, "wb") as out:
    for i in range(pairs):
        for side in ("k", "c"):
            folder = os.path.join(root, side, "d%d" % (i // 1000))
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, "f%d" % i)
            with open(path, "wb") as f:
                f.write(b"x" * (i % 97))
            if side == "c":
                out.write(("%s\0" % path.replace(root, os.path.join(os.path.dirname(root), "tree"), 1)).encode())
PY
fresh() { rm -rf "$WORK/tree"; cp -a "$WORK/template" "$WORK/tree"; sync; }
mkdir -p "$WORK/settings"
rm_times=(); win_times=()
for r in $(seq "$RUNS"); do
    fresh
    s=$(date +%s.%N); xargs -0 rm -f < "$WORK/list"; e=$(date +%s.%N)
    rm_times+=("$(echo "$e - $s" | bc)")
    left=$(find "$WORK/tree/c" -type f | wc -l)
    [ "$left" -eq 0 ] || { echo "xargs rm left $left files" >&2; exit 1; }
    fresh
    out=$("$DEL" "$WORK/settings" "$WORK/tree" 2>"$WORK/summary")
    win_times+=("$(echo "$out" | awk '{print $4}')")
    left=$(find "$WORK/tree/c" -type f | wc -l)
    kept=$(find "$WORK/tree/k" -type f | wc -l)
    [ "$left" -eq 0 ] && [ "$kept" -eq "$PAIRS" ] || { echo "window delete left $left checked, kept $kept" >&2; exit 1; }
    echo "round $r: xargs rm ${rm_times[-1]} s, window ${win_times[-1]} s ($out; $(tail -n 1 "$WORK/summary"))"
done
python3 - "${rm_times[*]}" "${win_times[*]}" <<'PY'
import statistics, sys
r = statistics.median(map(float, sys.argv[1].split()))
w = statistics.median(map(float, sys.argv[2].split()))
print(f"median: xargs rm {r:.3f} s, window delete {w:.3f} s, window/rm = {w/r:.2f}x (target <= 3x)")
PY
