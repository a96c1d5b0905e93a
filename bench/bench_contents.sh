#!/usr/bin/env bash
# Times `pairsift-cli --contents` against jdupes, rdfind, fdupes and rmlint on
# one generated tree, in the same run, with a warm page cache; checks that
# pairsift finds exactly the sets fdupes finds; prints each peer's median wall
# time and peak memory as a ratio to pairsift's (above 1: pairsift is faster
# or smaller). Not a test: run it by hand, see bench/README.md.
#
#   bash bench/bench_contents.sh            # 100,000 files, 3 rounds
#   FILES=200000 RUNS=5 bash bench/bench_contents.sh
#   PAIRSIFT_CLI=/path/to/pairsift-cli bash bench/bench_contents.sh
#   COLD=2 ...   cold rounds after the warm ones, the page cache dropped before
#                every run (default 1; needs root, skipped otherwise; 0: none)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
FILES=${FILES:-100000}
RUNS=${RUNS:-3}
COLD=${COLD:-1}
CLI=${PAIRSIFT_CLI:-$ROOT/build/cli/pairsift-cli}

for tool in jdupes rdfind fdupes rmlint python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install jdupes rdfind fdupes rmlint time python3" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time: apt-get install time" >&2; exit 2; }
[ -x "$CLI" ] || { echo "build pairsift-cli first (bash tools/dev.sh build), or set PAIRSIFT_CLI" >&2; exit 2; }

WORK=$(mktemp -d /tmp/pairsift-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
TREE=$WORK/tree
OUT=$WORK/out
mkdir -p "$OUT"

echo "Generating $FILES files under $TREE ..."
python3 bench/make_tree.py "$TREE" "$FILES"
echo "$(du -sh "$TREE" | cut -f1) in all; warming the page cache ..."
find "$TREE" -type f -print0 | xargs -0 cat >/dev/null

TOOLS=(pairsift jdupes rdfind fdupes rmlint)
run_tool() {  # run_tool NAME: runs one tool, its results into $OUT
    case "$1" in
    pairsift) "$CLI" --contents --no-cache "$TREE" >"$OUT/pairsift.txt" 2>/dev/null ;;
    jdupes) jdupes -r -q "$TREE" >"$OUT/jdupes.txt" ;;
    rdfind) (cd "$OUT" && rdfind -dryrun true -outputname "$OUT/rdfind.txt" "$TREE" >/dev/null) ;;
    fdupes) fdupes -r -q "$TREE" >"$OUT/fdupes.txt" ;;
    rmlint) (cd "$OUT" && rmlint -T df -o fdupes:"$OUT/rmlint.txt" "$TREE" >/dev/null 2>&1) ;;
    esac
}

# Rounds interleave the tools, so that a change of load on the machine
# falls on all of them alike.
for ((round = 1; round <= RUNS; round++)); do
    for t in "${TOOLS[@]}"; do
        export -f run_tool
        export CLI TREE OUT
        /usr/bin/time -f "%e %M" -o "$OUT/time.$t.$round" bash -c "run_tool $t"
        echo "round $round: $t $(cat "$OUT/time.$t.$round") (s, KiB)"
    done
done

# Cold rounds: every tool reads the tree from the disk.
if [ "$COLD" -gt 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    for ((round = 1; round <= COLD; round++)); do
        for t in "${TOOLS[@]}"; do
            sync
            echo 3 >/proc/sys/vm/drop_caches
            /usr/bin/time -f "%e %M" -o "$OUT/cold.$t.$round" bash -c "run_tool $t"
            echo "cold round $round: $t $(cat "$OUT/cold.$t.$round") (s, KiB)"
        done
    done
else
    COLD=0
    echo "cold rounds skipped (COLD=0 or not root)"
fi

# Sets as fdupes prints them: one path a line, sets parted by empty lines.
python3 - "$OUT/pairsift.txt" "$OUT/fdupes.txt" <<'PY'
import sys
sys.path.insert(0, "bench")
from dupe_sets import read_sets as sets
a, b = sets(sys.argv[1]), sets(sys.argv[2])
if a != b:
    sa, sb = set(a), set(b)
    print("MISMATCH: pairsift %d sets, fdupes %d sets; %d only in pairsift, %d only in fdupes"
          % (len(a), len(b), len(sa - sb), len(sb - sa)))
    sys.exit(1)
print("pairsift and fdupes agree: %d sets, %d files" % (len(a), sum(len(s) for s in a)))
PY

python3 - "$OUT" "$RUNS" "$COLD" "${TOOLS[@]}" <<'PY'
import statistics, sys
out, runs, cold, tools = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
res = {}
for t in tools:
    walls, mems = [], []
    for r in range(1, runs + 1):
        w, m = open("%s/time.%s.%d" % (out, t, r)).read().split()
        walls.append(float(w)); mems.append(int(m))
    res[t] = (statistics.median(walls), max(mems))
pw, pm = res["pairsift"]
print("%-9s %9s %9s %12s %10s" % ("tool", "wall s", "peak MiB", "wall ratio", "mem ratio"))
for t in tools:
    w, m = res[t]
    print("%-9s %9.2f %9.1f %12.2f %10.2f" % (t, w, m / 1024, w / pw, m / pm))
peers = [t for t in tools if t != "pairsift"]
fastest = min(res[t][0] for t in peers)
smallest = min(res[t][1] for t in peers)
print("pairsift / jdupes wall: %.2f (target at most 0.60)" % (pw / res["jdupes"][0]))
print("faster than every peer: %s; smaller than every peer: %s"
      % ("yes" if pw < fastest else "no", "yes" if pm < smallest else "no"))
if cold:
    walls = {t: statistics.median(float(open("%s/cold.%s.%d" % (out, t, r)).read().split()[0])
                                  for r in range(1, cold + 1)) for t in tools}
    best = min(walls[t] for t in peers)
    print("cold (median of %d): " % cold + ", ".join("%s %.2f s" % (t, walls[t]) for t in tools))
    print("cold pairsift / jdupes: %.2f; / best peer: %.2f (target at most 0.60)"
          % (walls["pairsift"] / walls["jdupes"], walls["pairsift"] / best))
PY
