#!/usr/bin/env bash
# Every shape of tree against every peer: pairsift-cli --contents --no-cache
# against jdupes, rdfind and fclones, quiet and with one core kept busy, warm
# and cold, printing for each tree the wall and CPU (user + system) ratios of
# pairsift to the fastest peer and every tool's peak memory, and checking that
# pairsift reports exactly jdupes's sets.
#   bash bench/bench_shapes.sh              (needs a built tree: bash tools/dev.sh build)
# Settings (environment; see bench/README.md):
#   TREES   trees to run, default "mixed usr million tiny big deep links"
#   LOADS   default "quiet busy"      TEMPS  default "warm cold"      RUNS  default 1
#   MIXED_FILES (100000)  MILLION_FILES (1000000)  TINY_FILES (1000000)
#   BIG_COUNT (200)  BIG_MB (1024; lowered to fit a quarter of the free disk)
#   DEEP_DEPTH (400)  DEEP_FILES (20000)  LINK_FILES (20000)  LINKS (4)
#   BENCH_DIR (where trees are made, default /tmp)  KEEP=1 keeps the made trees
#   PAIRSIFT_CLI (default build/cli/pairsift-cli)  FCLONES (default /work/shared/peers/fclones)
set -euo pipefail
cd "$(dirname "$0")/.."
TREES=${TREES:-mixed usr million tiny big deep links}
LOADS=${LOADS:-quiet busy}
TEMPS=${TEMPS:-warm cold}
RUNS=${RUNS:-1}
MIXED_FILES=${MIXED_FILES:-100000}
MILLION_FILES=${MILLION_FILES:-1000000}
TINY_FILES=${TINY_FILES:-1000000}
BIG_COUNT=${BIG_COUNT:-200}
BIG_MB=${BIG_MB:-1024}
DEEP_DEPTH=${DEEP_DEPTH:-400}
DEEP_FILES=${DEEP_FILES:-20000}
LINK_FILES=${LINK_FILES:-20000}
LINKS=${LINKS:-4}
BENCH_DIR=${BENCH_DIR:-/tmp}
CLI=$(readlink -f "${PAIRSIFT_CLI:-build/cli/pairsift-cli}")
FCLONES=${FCLONES:-/work/shared/peers/fclones}
[ -x "$CLI" ] || { echo "build first: bash tools/dev.sh build" >&2; exit 2; }
for tool in jdupes rdfind python3 /usr/bin/time; do
    command -v $tool >/dev/null || { echo "needs: apt-get install jdupes rdfind python3 time" >&2; exit 2; }
done
[ -x "$FCLONES" ] || { echo "fclones not found (set FCLONES)" >&2; exit 2; }
WORK=$(mktemp -d "$BENCH_DIR/pairsift-shapes-XXXXXX")
SPIN_PID=
cleanup() {
    [ -n "$SPIN_PID" ] && kill "$SPIN_PID" 2>/dev/null
    if [ "${KEEP:-0}" = 1 ]; then echo "trees kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
CAN_DROP=0
if [ -w /proc/sys/vm/drop_caches ]; then CAN_DROP=1; fi

# Makes a tree and prints its folder.
make_tree() {
    local shape=$1 root=$WORK/$1
    case $shape in
    usr) echo /usr; return ;;
    mixed) python3 bench/make_tree.py "$root" "$MIXED_FILES" >/dev/null ;;
    million)
        root=/work/benchdata/million
        [ "$MILLION_FILES" = 1000000 ] || root=$WORK/million
        [ -d "$root" ] || python3 bench/make_million.py "$root" "$MILLION_FILES" >/dev/null ;;
    tiny) python3 - "$root" "$TINY_FILES" <<'PY'
# Files under 64 bytes in 40 sizes, 500 a folder: key groups of tens of
# thousands, about half the files copies of another.
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(26)
sizes = rng.sample(range(1, 64), 40)
for n in range(count):
    folder = os.path.join(root, "t%03d" % (n // 500 // 100), "u%03d" % (n // 500 % 100))
    if n % 500 == 0:
        os.makedirs(folder, exist_ok=True)
    k = rng.randrange(count // 2 + 1)
    size = sizes[k % len(sizes)]
    data = (b"%x|" % k * 64)[:size]
    with open(os.path.join(folder, "f%07d" % n), "wb") as f:
        f.write(data)
PY
        ;;
    big)
        # Real data, not sparse: every file is written whole. Equal sizes,
        # bytes equal but for the last one, which pairs share.
        local free_mb=$(( $(df -Pm "$WORK" | awk 'NR == 2 { print $4 }') / 4 )) mb=$BIG_MB
        if (( BIG_COUNT * mb > free_mb )); then
            mb=$(( free_mb / BIG_COUNT ))
            echo "big: $BIG_COUNT files of $BIG_MB MiB do not fit a quarter of the free disk; $mb MiB each" >&2
        fi
        (( mb > 0 )) || { echo "big: no room" >&2; return 1; }
        mkdir -p "$root"
        head -c "$(( mb * 1048576 ))" /dev/urandom >"$root/base"
        for ((k = 0; k < BIG_COUNT; k++)); do
            cp --sparse=never "$root/base" "$root/g$k"
            printf "\\x$(printf %02x $(( (k / 2) % 256 )))" |
                dd of="$root/g$k" bs=1 seek=$(( mb * 1048576 - 1 )) conv=notrunc status=none
        done
        rm "$root/base" ;;
    deep) python3 - "$root" "$DEEP_DEPTH" "$DEEP_FILES" <<'PY'
# A chain of folders DEEP_DEPTH deep (paths past PATH_MAX when deep enough),
# the files spread over its levels, a third of them copies of a file above.
import os, sys
root, depth, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(root, exist_ok=True)
fd = os.open(root, os.O_RDONLY)
per = max(1, count // depth)
n = 0
for level in range(depth):
    for i in range(per):
        key = n // 3 if n % 3 else n
        data = (b"deep %d " % key) * (1 + key % 50)
        f = os.open("file%d" % i, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(f, data)
        os.close(f)
        n += 1
    name = "level-%03d-with-a-long-name-to-grow-the-path" % level
    os.mkdir(name, dir_fd=fd)
    nxt = os.open(name, os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = nxt
os.close(fd)
PY
        ;;
    links) python3 - "$root" "$LINK_FILES" "$LINKS" <<'PY'
# Files of several names each (hard links in other folders), some also copied.
import os, sys
root, count, links = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for k in range(links + 1):
    os.makedirs(os.path.join(root, "l%d" % k), exist_ok=True)
for n in range(count):
    first = os.path.join(root, "l0", "f%06d" % n)
    with open(first, "wb") as f:
        key = n // 2 if n % 4 == 0 else n
        f.write((b"link %d " % key) * (1 + key % 300))
    for k in range(1, links):
        os.link(first, os.path.join(root, "l%d" % k, "f%06d" % n))
PY
        ;;
    *) echo "unknown tree $shape" >&2; return 1 ;;
    esac
    echo "$root"
}

names=(pairsift jdupes rdfind fclones)
command_for() {
    local i=$1 tree=$2
    case ${names[$i]} in
    pairsift) echo "$CLI --contents --no-cache $tree" ;;
    jdupes) echo "jdupes -r -z -q $tree" ;;
    rdfind) echo "rdfind -dryrun true -outputname $WORK/rdfind.txt $tree" ;;
    fclones) echo "$FCLONES group $tree" ;;
    esac
}

# One measured run: appends "tree load temp tool wall user sys kb".
measure() {
    local shape=$1 load=$2 temp=$3 i=$4 tree=$5
    if [ "$temp" = cold ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    fi
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" bash -c "$(command_for "$i" "$tree") >/dev/null 2>&1" || true
    echo "$shape $load $temp ${names[$i]} $(tail -1 "$WORK/time")" >>"$WORK/results"
}

echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
[ "$CAN_DROP" = 1 ] || echo "cold runs skipped: dropping the page cache needs root"
: >"$WORK/results"
: >"$WORK/sets"
for shape in $TREES; do
    echo "== $shape: making the tree ..."
    tree=$(make_tree "$shape") || { echo "   skipped"; continue; }
    files=$(find "$tree" -xdev -type f | wc -l)
    echo "   $tree: $files files"
    # Warm the page cache for every tool: metadata and contents.
    "$CLI" --contents --no-cache "$tree" >"$WORK/pairsift.txt" 2>/dev/null || true
    jdupes -r -z -q "$tree" >"$WORK/jdupes.txt" 2>/dev/null || true
    python3 - "$WORK/pairsift.txt" "$WORK/jdupes.txt" "$shape" >>"$WORK/sets" <<'PY'
import sys
sys.path.insert(0, "bench")
from dupe_sets import as_files, outside_hidden_folders, read_sets
a, b = read_sets(sys.argv[1]), outside_hidden_folders(read_sets(sys.argv[2]))
# jdupes lists some extra names of a hard-linked file, pairsift one name a file.
verdict = "the same" if a == b else "the same files (names of linked files differ)" if as_files(a) == as_files(b) else "DIFFERENT"
print(f"{sys.argv[3]}: pairsift {len(a)} sets, jdupes {len(b)}: {verdict}")
PY
    tail -1 "$WORK/sets"
    for load in $LOADS; do
        if [ "$load" = busy ]; then
            bash -c 'while :; do :; done' &
            SPIN_PID=$!
        fi
        for temp in $TEMPS; do
            [ "$temp" = cold ] && [ "$CAN_DROP" = 0 ] && continue
            for ((r = 1; r <= RUNS; r++)); do
                for i in "${!names[@]}"; do measure "$shape" "$load" "$temp" "$i" "$tree"; done
            done
        done
        if [ -n "$SPIN_PID" ]; then kill "$SPIN_PID"; wait "$SPIN_PID" 2>/dev/null || true; SPIN_PID=; fi
    done
    if [ "$tree" != /usr ] && [ "$tree" != /work/benchdata/million ] && [ "${KEEP:-0}" != 1 ]; then
        rm -rf "$tree"
    fi
done

echo
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$WORK/results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    shape, load, temp, tool, wall, user, sys_, kb = line.split()
    rows.setdefault((shape, load, temp), {}).setdefault(tool, []).append(
        (float(wall), float(user) + float(sys_), int(kb)))
print(f"{'tree':8s} {'load':5s} {'cache':5s} | {'pairsift':>8s} {'jdupes':>8s} {'rdfind':>8s} {'fclones':>8s} |"
      f" {'x wall':>6s} {'x cpu':>6s} | peak MiB p/j/r/f")
for (shape, load, temp), tools in rows.items():
    med = {t: (statistics.median(w for w, _, _ in v), statistics.median(c for _, c, _ in v),
               max(k for _, _, k in v)) for t, v in tools.items()}
    peers = [t for t in med if t != "pairsift"]
    wall_peer = min(med[t][0] for t in peers)
    cpu_peer = min(med[t][1] for t in peers)
    p = med["pairsift"]
    cells = " ".join(f"{med[t][0]:7.2f}s" if t in med else f"{'-':>8s}" for t in ("pairsift", "jdupes", "rdfind", "fclones"))
    mem = "/".join(f"{med[t][2] / 1024:.0f}" for t in ("pairsift", "jdupes", "rdfind", "fclones") if t in med)
    print(f"{shape:8s} {load:5s} {temp:5s} | {cells} | {p[0] / wall_peer:6.2f} {p[1] / cpu_peer:6.2f} | {mem}")
print("x wall: pairsift's wall time over the fastest peer's; x cpu: its user+system time over the peer with the least")
print("targets: warm quiet <= 0.6 x wall, busy <= 0.8; cold (mixed, usr) <= 0.6; cpu <= 0.8")
PY
echo
cat "$WORK/sets"
! grep -q DIFFERENT "$WORK/sets"
