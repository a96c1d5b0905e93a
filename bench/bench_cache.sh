#!/usr/bin/env bash
# The second content scan against the name-and-size scan of the same tree:
# with nothing changed, the content scan through a warm cache should cost
# little more than the walk both make. Then one file in a hundred is
# rewritten with its own bytes (same size, modification time put back, so only
# its change time tells): the cached scan must read those and report exactly
# the sets of a scan without the cache.
#   bash bench/bench_cache.sh               (needs a built tree: bash tools/dev.sh build)
# Settings (environment): TREES (default "/work/benchdata/million /usr"),
# RUNS (rounds, default 5), CHANGE (the trees the rewrite step may write
# into, default the million-file tree only: never a system folder such as
# /usr; empty skips it), PAIRSIFT_CLI (default build/cli/pairsift-cli).
set -euo pipefail
cd "$(dirname "$0")/.."
TREES=${TREES:-/work/benchdata/million /usr}
RUNS=${RUNS:-5}
CHANGE=${CHANGE-/work/benchdata/million}
CLI=$(readlink -f "${PAIRSIFT_CLI:-build/cli/pairsift-cli}")
[ -x "$CLI" ] || { echo "build first: bash tools/dev.sh build" >&2; exit 2; }
for tool in python3 /usr/bin/time; do
    command -v $tool >/dev/null || { echo "needs: apt-get install python3 time" >&2; exit 2; }
done
WORK=$(mktemp -d /tmp/pairsift-cache-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# A cache of the benchmark's own, so the user's is neither used nor changed.
export XDG_CACHE_HOME=$WORK/cache

# One measured run: appends "tree mode wall cpu kb".
measure() {
    local tree=$1 mode=$2
    shift 2
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" "$CLI" "$@" "$tree" >/dev/null 2>&1 || true
    read -r wall user sys kb <"$WORK/time"
    echo "$tree $mode $wall $(python3 -c "print($user + $sys)") $kb" >>"$WORK/results"
}

echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
: >"$WORK/results"
for tree in $TREES; do
    [ -d "$tree" ] || { echo "$tree: no such folder, skipped"; continue; }
    rm -rf "$XDG_CACHE_HOME"
    echo "== $tree: first content scan (fills the cache) ..."
    "$CLI" --contents "$tree" >/dev/null 2>&1 || true
    "$CLI" --name --size "$tree" >/dev/null 2>&1 || true
    for ((r = 1; r <= RUNS; r++)); do
        measure "$tree" cached --contents
        measure "$tree" name-size --name --size
    done
    if [[ " $CHANGE " == *" $tree "* ]] && [ -w "$tree" ]; then
        echo "   rewriting one file in a hundred with its own bytes ..."
        python3 - "$tree" >"$WORK/changed" <<'PY'
import os, sys
n = 0
for folder, _, names in os.walk(sys.argv[1]):
    for name in sorted(names):
        n += 1
        if n % 100:
            continue
        path = os.path.join(folder, name)
        st = os.lstat(path)
        if not os.path.isfile(path) or os.path.islink(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "r+b") as f:
            f.write(data)
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
        print(path)
PY
        echo "   $(wc -l <"$WORK/changed") files rewritten"
        /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" "$CLI" --contents "$tree" >"$WORK/cached.txt" 2>/dev/null || true
        read -r wall user sys kb <"$WORK/time"
        echo "$tree changed-1% $wall $(python3 -c "print($user + $sys)") $kb" >>"$WORK/results"
        "$CLI" --contents --no-cache "$tree" >"$WORK/nocache.txt" 2>/dev/null || true
        python3 - "$WORK/cached.txt" "$WORK/nocache.txt" "$tree" <<'PY' | tee -a "$WORK/sets"
import sys
sys.path.insert(0, "bench")
from dupe_sets import read_sets
a, b = read_sets(sys.argv[1]), read_sets(sys.argv[2])
print(f"{sys.argv[3]} after the rewrite: cached {len(a)} sets, without the cache {len(b)}: "
      f"{'the same' if a == b else 'DIFFERENT'}")
PY
    fi
done

echo
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$WORK/results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    tree, mode, wall, cpu, kb = line.split()
    rows.setdefault(tree, {}).setdefault(mode, []).append((float(wall), float(cpu), int(kb)))
print(f"{'tree':28s} {'mode':10s} {'wall':>7s} {'cpu':>7s} {'MiB':>5s}   x wall  x cpu (over name-size)")
for tree, modes in rows.items():
    base = modes.get("name-size")
    bw = statistics.median(w for w, _, _ in base) if base else None
    bc = statistics.median(c for _, c, _ in base) if base else None
    for mode, v in modes.items():
        w = statistics.median(x for x, _, _ in v)
        c = statistics.median(x for _, x, _ in v)
        kb = max(k for _, _, k in v)
        ratio = f"  {w / bw:6.2f} {c / bc:6.2f}" if bw else ""
        print(f"{tree:28s} {mode:10s} {w:6.2f}s {c:6.2f}s {kb / 1024:5.0f} {ratio}")
print("target: cached <= 1.2 x the name-and-size scan")
PY
! grep -q DIFFERENT "$WORK/sets" 2>/dev/null
