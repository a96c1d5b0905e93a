#!/usr/bin/env bash
# Name-and-size scan of a generated tree, timed against find in the same run.
#   bash bench/bench_scan.sh [FILES]      (default 200000; needs a built tree: bash tools/dev.sh build)
# Prints wall times (hyperfine) and peak memory (GNU time), and the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
FILES=${1:-200000}
CLI=$(pwd)/build/cli/pairsift-cli
[ -x "$CLI" ] || { echo "build first: bash tools/dev.sh build" >&2; exit 2; }
for tool in hyperfine /usr/bin/time; do
    command -v $tool >/dev/null || { echo "needs: apt-get install hyperfine time" >&2; exit 2; }
done
WORK=$(mktemp -d /tmp/pairsift-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
TREE=$WORK/tree
echo "Generating $FILES files in $TREE ..."
python3 bench/make_name_tree.py "$TREE" "$FILES"
find "$TREE" -xdev -type f -printf '%s %T@ %p\n' >/dev/null  # warm the cache

hyperfine -N --warmup 1 --runs 5 --export-json "$WORK/times.json" \
    -n pairsift "$CLI --name --size $TREE" \
    -n find "find $TREE -xdev -type f -printf '%s %T@ %p\n'" >/dev/null 2>&1 || true
hyperfine --warmup 1 --runs 5 --export-json "$WORK/times.json" \
    -n pairsift "$CLI --name --size $TREE >/dev/null 2>&1" \
    -n find "find $TREE -xdev -type f -printf '%s %T@ %p\\n' >/dev/null"

peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
P_MEM=$(peak "$CLI" --name --size "$TREE")
F_MEM=$(peak find "$TREE" -xdev -type f -printf '%s %T@ %p\n')
python3 - "$WORK/times.json" "$P_MEM" "$F_MEM" "$FILES" <<'PY'
import json, sys
t = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
p, f = t["pairsift"]["median"], t["find"]["median"]
print(f"files: {sys.argv[4]}")
print(f"pairsift median {p:.3f} s, find median {f:.3f} s, pairsift/find = {p/f:.2f}x (target <= 2.0x)")
print(f"peak memory: pairsift {int(sys.argv[2])/1024:.1f} MiB, find {int(sys.argv[3])/1024:.1f} MiB (target < 64 MiB)")
PY
