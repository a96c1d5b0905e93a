#!/usr/bin/env python3
"""Generates a tree of a million small files for bench_million.sh.

make_million.py ROOT [FILES]      (default 1,000,000)
Three files in four belong to a set of two to four identical copies (same
name, size and contents, in different folders); the rest have names and
contents of their own. All files take one of a few sizes, so a content scan
meets huge groups of equal size. Folders hold 500 files, two levels deep.
The same arguments always give the same tree. Writing is done with plain
os.open/os.write, and the bytes of a file are made by repeating a short
stamp, so a million files take well under a minute on a warm disk.
"""
import multiprocessing
import os
import random
import sys

SIZES = [100, 200, 500, 1000, 2000]
PER_FOLDER = 500


def body(stamp, size):
    reps = size // len(stamp) + 1
    return (stamp * reps)[:size]


def write_folders(root, entries, folder_numbers):
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    for n in folder_numbers:
        folder = os.path.join(root, "d%03d" % (n // 64), "e%02d" % (n % 64))
        os.makedirs(folder, exist_ok=True)
        taken = set()
        for e in entries[n * PER_FOLDER:(n + 1) * PER_FOLDER]:
            if e >= 0:
                # Copies of one set land in different folders (the shuffle) and
                # share name, size and bytes.
                name = "set%07d.dat" % e
                data = body(b"S%07d|" % e, SIZES[e % len(SIZES)])
            else:
                n_lone = -1 - e
                name = "lone%07d.dat" % n_lone
                data = body(b"L%07d|" % n_lone, SIZES[n_lone % len(SIZES)])
            # Two copies of a set in one folder: the second keeps its bytes under another name.
            k = 0
            while name in taken:
                k += 1
                name = "%d-%s" % (k, name.split("-")[-1])
            taken.add(name)
            fd = os.open(os.path.join(folder, name), flags, 0o644)
            os.write(fd, data)
            os.close(fd)


def main():
    root = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    rng = random.Random(20261217)
    # Entries: set number (>= 0) for a copy of a set, or -1 - n for the n-th lone file.
    entries = []
    in_sets = count * 3 // 4
    set_no = 0
    while len(entries) < in_sets:
        copies = min(rng.randint(2, 4), in_sets - len(entries))
        if copies < 2:
            break
        entries.extend([set_no] * copies)
        set_no += 1
    lone = count - len(entries)
    entries.extend(range(-1, -1 - lone, -1))
    rng.shuffle(entries)

    # Folders are written by a few processes at once: creating files waits on
    # the file system more than on the CPU.
    folders = (len(entries) + PER_FOLDER - 1) // PER_FOLDER
    jobs = max(2, min(8, (os.cpu_count() or 2) * 2))
    with multiprocessing.Pool(jobs) as pool:
        pool.starmap(write_folders, [(root, entries, range(j, folders, jobs)) for j in range(jobs)], chunksize=1)
    print("%d files, %d sets, %d lone files under %s" % (count, set_no, lone, root))


if __name__ == "__main__":
    main()
