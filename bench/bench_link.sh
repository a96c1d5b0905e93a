#!/usr/bin/env bash
# Replacing duplicates while every name stays:
#  - hard links: the build/bench/replace_pairs driver (one ReplaceWithHardLink
#    call per duplicate) against `jdupes -r -L`, each on its own copy of a tree
#    of PAIRS duplicate files (default 100,000) and their kept copies;
#  - shared extents: the driver (ShareExtentsWith) against `duperemove -d -r -b 4k`
#    on a loop-mounted btrfs (needs root), each on its own copy of a tree of
#    REFLINK_PAIRS duplicates (default 20,000) of 16 to 20 KiB.
# The peers find the duplicates too (walk, hash, compare); the driver is told
# the pairs, so pairsift-cli's content scan of the same tree is timed as well
# and the scan-plus-replace sum is printed beside the replacement alone.
#   bash bench/bench_link.sh
# BENCH_DIR picks the file system of the hard-link trees (default /tmp);
# REFLINK_PAIRS=0 leaves out the shared extents; REPLACE_PAIRS and PAIRSIFT_CLI
# name other builds of the driver and of the command line.
set -euo pipefail
cd "$(dirname "$0")/.."
PAIRS=${PAIRS:-100000}
REFLINK_PAIRS=${REFLINK_PAIRS:-20000}
DRIVER=${REPLACE_PAIRS:-$(pwd)/build/bench/replace_pairs}
CLI=${PAIRSIFT_CLI:-$(pwd)/build/cli/pairsift-cli}
[ -x "$DRIVER" ] || { echo "build first: cmake --build build --target replace_pairs pairsift-cli" >&2; exit 2; }
for tool in jdupes duperemove mkfs.btrfs python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install jdupes duperemove btrfs-progs python3 time" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time: apt-get install time" >&2; exit 2; }

WORK=$(mktemp -d "${BENCH_DIR:-/tmp}/pairsift-linkbench-XXXXXX")
MNT=$WORK/mnt
cleanup() {
    if mountpoint -q "$MNT" 2>/dev/null; then umount "$MNT" || umount -l "$MNT"; fi
    for dev in $(losetup -j "$WORK/btrfs.img" 2>/dev/null | cut -d: -f1); do losetup -d "$dev" || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# make_tree ROOT PAIRS MIN_SIZE LIST: k/ holds the kept copies, c/ the
# duplicates; every pair has bytes of its own. LIST gets "kept\0dup\0" pairs.
make_tree() {
    python3 - "$@" <<'PY'
import os, sys
root, pairs, minimum, listing = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
with open(listing, "wb") as out:
    for i in range(pairs):
        body = (b"pair %d " % i) * ((minimum + i % 4096) // 8 + 1)
        body = body[: minimum + i % 4096]
        names = []
        for side in ("k", "c"):
            folder = os.path.join(root, side, "d%d" % (i // 1000))
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, "f%d" % i)
            with open(path, "wb") as f:
                f.write(body)
            names.append(path)
        out.write(("%s\0%s\0" % tuple(names)).encode())
PY
}
# timed NAME COMMAND...: runs it under /usr/bin/time; sets WALL and CPU.
timed() {
    local name=$1; shift
    /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" ||
        { echo "$name failed:" >&2; tail -n 5 "$WORK/$name.err" >&2; exit 1; }
    read -r WALL user sys < <(tail -n 1 "$WORK/time")
    CPU=$(echo "$user + $sys" | bc)
}
# shared_pairs LIST ROOT_FROM ROOT_TO: how many pairs of LIST (paths moved
# from ROOT_FROM to ROOT_TO) are one inode.
linked_pairs() {
    python3 - "$@" <<'PY'
import os, sys
paths = open(sys.argv[1], "rb").read().split(b"\0")[:-1]
a, b = sys.argv[2].encode(), sys.argv[3].encode()
n = 0
for k, c in zip(paths[0::2], paths[1::2]):
    k, c = k.replace(a, b, 1), c.replace(a, b, 1)
    n += os.stat(k).st_ino == os.stat(c).st_ino
print(n)
PY
}
free_bytes() { sync -f "$1"; sync -f "$1"; stat -f -c '%f * %S' "$1" | bc; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / max(float(sys.argv[2]), 1e-9)))" "$1" "$2"; }

echo "== hard links: $PAIRS duplicates, $(stat -f -c %T "$WORK") under $WORK"
make_tree "$WORK/a" "$PAIRS" 1 "$WORK/list-a"
cp -a "$WORK/a" "$WORK/b"
sync
if [ -x "$CLI" ]; then
    timed scan "$CLI" --contents --no-cache "$WORK/a"
    scan_wall=$WALL scan_cpu=$CPU
else
    scan_wall=0 scan_cpu=0
fi
timed ours "$DRIVER" link "$WORK/list-a"
ours_wall=$WALL ours_cpu=$CPU
timed jdupes jdupes -r -L -q "$WORK/b"
jd_wall=$WALL jd_cpu=$CPU
ours_linked=$(linked_pairs "$WORK/list-a" "$WORK/a" "$WORK/a")
jd_linked=$(linked_pairs "$WORK/list-a" "$WORK/a" "$WORK/b")
echo "driver:      wall $ours_wall s, cpu $ours_cpu s, pairs linked $ours_linked/$PAIRS"
echo "jdupes -L:   wall $jd_wall s, cpu $jd_cpu s, pairs linked $jd_linked/$PAIRS"
echo "ratio driver/jdupes: wall $(ratio "$ours_wall" "$jd_wall"), cpu $(ratio "$ours_cpu" "$jd_cpu")"
if [ -x "$CLI" ]; then
    sum_wall=$(echo "$scan_wall + $ours_wall" | bc) sum_cpu=$(echo "$scan_cpu + $ours_cpu" | bc)
    echo "pairsift-cli --contents scan: wall $scan_wall s, cpu $scan_cpu s"
    echo "ratio (scan + driver)/jdupes: wall $(ratio "$sum_wall" "$jd_wall"), cpu $(ratio "$sum_cpu" "$jd_cpu")"
fi
rm -rf "$WORK/a" "$WORK/b"

[ "$REFLINK_PAIRS" -gt 0 ] || exit 0
echo "== shared extents: $REFLINK_PAIRS duplicates on a loop-mounted btrfs"
if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root to mount" >&2; exit 0; fi
truncate -s 4G "$WORK/btrfs.img"
mkfs.btrfs -q "$WORK/btrfs.img" >/dev/null
mkdir -p "$MNT"
mount -o loop "$WORK/btrfs.img" "$MNT"
make_tree "$MNT/a" "$REFLINK_PAIRS" 16384 "$WORK/list-r"
cp -a --reflink=never "$MNT/a" "$MNT/b"
sync
free0=$(free_bytes "$MNT")
timed ours-r "$DRIVER" reflink "$WORK/list-r"
ours_wall=$WALL ours_cpu=$CPU
free1=$(free_bytes "$MNT")
timed duperemove duperemove -d -r -b 4k "$MNT/b"
dr_wall=$WALL dr_cpu=$CPU
free2=$(free_bytes "$MNT")
echo "driver:        wall $ours_wall s, cpu $ours_cpu s, freed $(( (free1 - free0) / 1048576 )) MiB"
echo "duperemove:    wall $dr_wall s, cpu $dr_cpu s, freed $(( (free2 - free1) / 1048576 )) MiB"
echo "ratio driver/duperemove: wall $(ratio "$ours_wall" "$dr_wall"), cpu $(ratio "$ours_cpu" "$dr_cpu")"
