#!/usr/bin/env python3
"""Generates a tree of a million tiny files: the shape of huge key groups.

make_tiny.py ROOT [FILES]      (default: $TINY_FILES, else 1,000,000)

Every file is under 64 bytes and takes one of 40 sizes (24 to 63 bytes), so a
content comparison meets key groups of tens of thousands of files each, whose
files are all read whole. One file in five belongs to a set of (mostly) three
identical copies in folders far apart; the rest have bytes of their own (a
random body, so they differ anywhere, not only at their start). Names are all
distinct, so the sets are the same whether or not names are compared. Folders
hold 1000 files, two levels deep. The same arguments always give the same tree.
"""
import multiprocessing
import os
import random
import sys

SIZES = list(range(24, 64))
PER_FOLDER = 1000


def write_folders(args):
    root, count, folder_numbers = args
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    for n in folder_numbers:
        folder = os.path.join(root, "t%03d" % (n // 100), "u%02d" % (n % 100))
        os.makedirs(folder, exist_ok=True)
        first = n * PER_FOLDER
        for i in range(first, min(first + PER_FOLDER, count)):
            # A file's bytes depend only on its set (or itself): copies of a set are
            # spread over folders by taking set numbers from the file number.
            if i % 5 == 0:
                key = (i // 5) % (count // 15 + 1)
                seed = ("set", key)
            else:
                key = i
                seed = ("lone", key)
            rng = random.Random("%s%d" % seed)
            size = SIZES[rng.randrange(len(SIZES))]
            data = rng.randbytes(size)
            fd = os.open(os.path.join(folder, "f%07d.bin" % i), flags, 0o644)
            os.write(fd, data)
            os.close(fd)


def main():
    root = sys.argv[1]
    default = int(os.environ.get("TINY_FILES", "1000000"))
    count = int(sys.argv[2]) if len(sys.argv) > 2 else default
    folders = (count + PER_FOLDER - 1) // PER_FOLDER
    os.makedirs(root, exist_ok=True)
    jobs = max(1, min(os.cpu_count() or 1, 4))
    parts = [(root, count, list(range(k, folders, jobs))) for k in range(jobs)]
    with multiprocessing.Pool(jobs) as pool:
        pool.map(write_folders, parts)


if __name__ == "__main__":
    main()
