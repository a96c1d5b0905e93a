#!/usr/bin/env bash
# The machine's own /usr: pairsift-cli against a find walk, jdupes and rdfind
# in one hyperfine run, with a warm cache on a quiet machine and with one core
# kept busy by another program (`yes >/dev/null`), and with a cold cache (the
# page cache dropped before every run; needs root).
#   bash bench/bench_usr.sh                 (needs a built tree: bash tools/dev.sh build)
# Settings (environment): FOLDER (default /usr), RUNS (default 3),
# PAIRSIFT_CLI (default build/cli/pairsift-cli), PAIRSIFT_BASE (another build
# of pairsift-cli, timed in the same run as "base"), LOADS ("quiet busy cold" by default).
set -euo pipefail
cd "$(dirname "$0")/.."
FOLDER=${FOLDER:-/usr}
RUNS=${RUNS:-3}
CLI=$(readlink -f "${PAIRSIFT_CLI:-build/cli/pairsift-cli}")
BASE=${PAIRSIFT_BASE:-}
LOADS=${LOADS:-quiet busy cold}
[ -x "$CLI" ] || { echo "build first: bash tools/dev.sh build" >&2; exit 2; }
for tool in hyperfine jdupes rdfind python3; do
    command -v $tool >/dev/null || { echo "needs: apt-get install hyperfine jdupes rdfind python3" >&2; exit 2; }
done
WORK=$(mktemp -d /tmp/pairsift-usr-XXXXXX)
YES_PID=
cleanup() { [ -n "$YES_PID" ] && kill "$YES_PID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

# Warm the page cache for every tool: metadata through find, contents through one content scan.
find "$FOLDER" -xdev -type f -printf '%s %T@ %p\n' >/dev/null 2>&1 || true
"$CLI" --contents --no-cache "$FOLDER" >/dev/null 2>&1 || true

cmds=(-n find "find $FOLDER -xdev -type f -printf '%s %T@ %p\\n' >/dev/null 2>&1"
      -n name-size "$CLI --name --size $FOLDER >/dev/null 2>&1"
      -n contents "$CLI --contents --no-cache $FOLDER >/dev/null 2>&1")
if [ -n "$BASE" ]; then
    cmds+=(-n base-name-size "$BASE --name --size $FOLDER >/dev/null 2>&1"
           -n base-contents "$BASE --contents $FOLDER >/dev/null 2>&1")
fi
cmds+=(-n jdupes "jdupes -r -z -q $FOLDER >/dev/null 2>&1"
       -n rdfind "rdfind -dryrun true -outputname $WORK/rdfind.txt $FOLDER >/dev/null 2>&1")

for load in $LOADS; do
    prepare=()
    if [ "$load" = cold ]; then
        if [ ! -w /proc/sys/vm/drop_caches ]; then
            echo "== cold: skipped (dropping the page cache needs root)"
            continue
        fi
        prepare=(--prepare "sync; echo 3 >/proc/sys/vm/drop_caches")
    fi
    if [ "$load" = busy ]; then
        yes >/dev/null &
        YES_PID=$!
    fi
    echo "== $load: $FOLDER, $RUNS runs each, tools taking turns ($(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg))"
    # hyperfine runs each command's runs in a row; rounds of one run each interleave the tools.
    for ((r = 1; r <= RUNS; r++)); do
        hyperfine --runs 1 "${prepare[@]}" --export-json "$WORK/$load.$r.json" "${cmds[@]}" >/dev/null 2>&1
    done
    if [ -n "$YES_PID" ]; then kill "$YES_PID"; wait "$YES_PID" 2>/dev/null || true; YES_PID=; fi
    python3 - "$WORK" "$load" "$RUNS" <<'PY'
import json, statistics, sys
work, load, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = {}
for r in range(1, runs + 1):
    for res in json.load(open(f"{work}/{load}.{r}.json"))["results"]:
        times.setdefault(res["command"], []).extend(res["times"])
med = {k: statistics.median(v) for k, v in times.items()}
peer = min(med["jdupes"], med["rdfind"])
for k, v in med.items():
    print(f"  {k:15s} median {v:7.3f} s   x find {v / med['find']:5.2f}   x best peer {v / peer:5.2f}")
print(f"  targets: name-size <= 2.0x find; contents <= {0.8 if load == 'busy' else 0.6}x best peer")
PY
done
