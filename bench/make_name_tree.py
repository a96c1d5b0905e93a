#!/usr/bin/env python3
"""Generates a tree of many small files for the name-and-size scan benchmark.

make_name_tree.py ROOT FILES
Folders hold 20 to 80 files, three levels deep; names repeat across folders so
that grouping by name and size finds many sets.
"""
import os
import random
import sys


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    contents = "--contents" in sys.argv
    rng = random.Random(1234)
    os.makedirs(root, exist_ok=True)
    names = ["report", "photo", "notes", "index", "data", "readme", "setup", "lib", "main", "config",
             "Report", "PHOTO", "track", "invoice", "draft"]
    exts = [".txt", ".jpg", ".pdf", ".c", ".h", ".png", ".doc", ".mp3", ""]
    made = 0
    folder_no = 0
    blobs = {}
    while made < count:
        folder = os.path.join(root, "a%d" % (folder_no % 40), "b%d" % (folder_no // 40 % 50), "c%d" % folder_no)
        folder_no += 1
        os.makedirs(folder, exist_ok=True)
        for i in range(min(rng.randint(20, 80), count - made)):
            name = "%s%d%s" % (rng.choice(names), rng.randint(0, 300), rng.choice(exts))
            path = os.path.join(folder, name)
            if not contents:
                size = rng.choice([0, 1, 10, 100, 1000, 4096]) + rng.randint(0, 50)
                with open(path, "wb") as f:
                    f.write(b"x" * size)
            else:
                kind = rng.random()
                if kind < 0.25:
                    # one of a limited set of blobs: identical copies
                    key = rng.randint(0, 3000)
                    if key not in blobs:
                        size = rng.choice([rng.randint(0, 4000), rng.randint(4000, 200000)])
                        if key % 500 == 0:
                            size = rng.randint(1 << 20, 4 << 20)  # a few MiB
                        blobs[key] = os.urandom(size)
                    data = blobs[key]
                elif kind < 0.35:
                    # same first 4 KiB, different later
                    base = bytes(4096)
                    data = base + os.urandom(rng.randint(1, 8000))
                    data = data[:4096 + 2000]
                elif kind < 0.5:
                    # same size, different contents
                    data = os.urandom(rng.choice([512, 1024, 2048, 8192]))
                else:
                    size = int(rng.lognormvariate(8, 2))
                    size = min(size, 8 << 20)
                    data = os.urandom(size)
                with open(path, "wb") as f:
                    f.write(data)
            made += 1


if __name__ == "__main__":
    main()
