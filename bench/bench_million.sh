#!/usr/bin/env bash
# A million small files: pairsift-cli (name and size; contents) against a find
# walk, jdupes and rdfind, warm and cold, wall time and peak memory, and the
# content sets checked against jdupes's.
#   bash bench/bench_million.sh             (needs a built tree: bash tools/dev.sh build)
# Settings (environment): TREE (default /work/benchdata/million; made by
# bench/make_million.py when missing, and kept for the next run), FILES
# (default 1000000), RUNS (warm rounds, default 3), COLD (cold rounds, default
# 1; needs root to drop the page cache, skipped otherwise), PAIRSIFT_CLI
# (default build/cli/pairsift-cli), PAIRSIFT_BASE (another build, timed in the
# same rounds as "base-...").
set -euo pipefail
cd "$(dirname "$0")/.."
TREE=${TREE:-/work/benchdata/million}
FILES=${FILES:-1000000}
RUNS=${RUNS:-3}
COLD=${COLD:-1}
CLI=$(readlink -f "${PAIRSIFT_CLI:-build/cli/pairsift-cli}")
BASE=${PAIRSIFT_BASE:-}
[ -x "$CLI" ] || { echo "build first: bash tools/dev.sh build" >&2; exit 2; }
for tool in jdupes rdfind python3 /usr/bin/time; do
    command -v $tool >/dev/null || { echo "needs: apt-get install jdupes rdfind python3 time" >&2; exit 2; }
done
if [ ! -d "$TREE" ]; then
    echo "Generating $FILES files in $TREE ..."
    python3 bench/make_million.py "$TREE" "$FILES"
fi
WORK=$(mktemp -d /tmp/pairsift-million-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

names=(find name-size contents)
cmds=("find $TREE -xdev -type f -printf '%s %T@ %p\\n'"
      "$CLI --name --size $TREE"
      "$CLI --contents --no-cache $TREE")
if [ -n "$BASE" ]; then
    names+=(base-name-size base-contents)
    cmds+=("$BASE --name --size $TREE" "$BASE --contents $TREE")
fi
names+=(jdupes rdfind)
cmds+=("jdupes -r -q $TREE" "rdfind -dryrun true -outputname $WORK/rdfind.txt $TREE")

# One measured run: appends "mode name seconds kilobytes" to the results.
measure() {
    local mode=$1 i=$2
    /usr/bin/time -f '%e %M' -o "$WORK/time" bash -c "${cmds[$i]} >/dev/null 2>&1" || true
    echo "$mode ${names[$i]} $(cat "$WORK/time" | tail -1)" >>"$WORK/results"
}

echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
find "$TREE" -xdev -type f -printf '%s %T@ %p\n' >/dev/null
"$CLI" --contents --no-cache "$TREE" >/dev/null 2>&1  # warm the contents too
for ((r = 1; r <= RUNS; r++)); do
    for i in "${!names[@]}"; do measure warm "$i"; done
done
if [ "$COLD" -gt 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    for ((r = 1; r <= COLD; r++)); do
        for i in "${!names[@]}"; do
            sync
            echo 3 >/proc/sys/vm/drop_caches
            measure cold "$i"
        done
    done
else
    echo "cold runs skipped (COLD=0 or not root)"
fi

# The same sets as jdupes: paths sorted within a set, sets sorted.
"$CLI" --contents --no-cache "$TREE" >"$WORK/pairsift.txt" 2>/dev/null
jdupes -r -q "$TREE" >"$WORK/jdupes.txt"
python3 - "$WORK/results" "$WORK/pairsift.txt" "$WORK/jdupes.txt" <<'PY'
import statistics, sys
sys.path.insert(0, "bench")
from dupe_sets import read_sets as sets
rows = {}
for line in open(sys.argv[1]):
    mode, name, secs, kb = line.split()
    rows.setdefault((mode, name), []).append((float(secs), int(kb)))
for mode in ("warm", "cold"):
    got = {n: v for (m, n), v in rows.items() if m == mode}
    if not got:
        continue
    med = {n: statistics.median(s for s, _ in v) for n, v in got.items()}
    mem = {n: max(k for _, k in v) for n, v in got.items()}
    peer = min(med["jdupes"], med["rdfind"])
    peer_mem = min(mem["jdupes"], mem["rdfind"])
    print(f"== {mode} ({len(next(iter(got.values())))} run(s) each)")
    for n in med:
        print(f"  {n:15s} {med[n]:8.2f} s  x find {med[n] / med['find']:5.2f}  x best peer {med[n] / peer:5.2f}"
              f"   peak {mem[n] / 1024:7.1f} MiB  x smaller peer {mem[n] / peer_mem:5.2f}")
print("  targets: name-size <= 2.0x find and < 64 MiB; contents <= 0.6x best peer and <= 0.5x its memory")
a, b = sets(sys.argv[2]), sets(sys.argv[3])
print(f"content sets: pairsift {len(a)}, jdupes {len(b)}: {'the same' if a == b else 'DIFFERENT'}")
sys.exit(0 if a == b else 1)
PY
