#!/usr/bin/env python3
<<<<<<< HEAD
"""Generates a tree of many small files for the scan benchmarks.

make_tree.py ROOT FILES [--contents]
Folders hold 20 to 80 files, three levels deep; names repeat across folders so
that grouping by name and size finds many sets. With --contents, file sizes are
realistic (mostly small, a few MiB) and the tree holds identical sets,
same-size files with different contents and files sharing their first 4 KiB.
=======
"""Generates a file tree for the content comparison benchmark.

Usage: make_tree.py ROOT [FILES]

Mostly small files (a log-normal spread around a few KiB), some of hundreds
of KiB, a few of several MiB; identical sets of two to five copies; many files
of equal size with different contents; files that share their first 4 KiB and
differ later (some only in their last byte). No hard or symbolic links, no
names beginning with ".", so every tool sees the same files.
>>>>>>> contents
"""
import os
import random
import sys

<<<<<<< HEAD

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
=======
root = sys.argv[1]
total = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
rng = random.Random(4242)
os.makedirs(root, exist_ok=True)

folders = []
for a in range(40):
    for b in range(25):
        folders.append(os.path.join(root, "d%02d" % a, "s%02d" % b))
for f in folders:
    os.makedirs(f, exist_ok=True)

count = 0


def write(data):
    global count
    path = os.path.join(rng.choice(folders), "f%06d.dat" % count)
    count += 1
    with open(path, "wb") as fh:
        fh.write(data)


def small_size():
    return max(0, min(int(rng.lognormvariate(7.6, 1.3)), 256 * 1024))


# A pool of random bytes to cut file contents from (fast, and every cut is
# different), plus shared 4 KiB headers.
pool = os.urandom(16 << 20)
headers = [os.urandom(4096) for _ in range(20)]


def random_bytes(n):
    if n <= len(pool):
        start = rng.randrange(0, len(pool) - n + 1)
        return pool[start:start + n]
    return os.urandom(n)


plan_big = 40             # 1-8 MiB, a third of them copied
plan_shared_head = 6000   # same first 4 KiB, differing later
plan_dupes = int(total * 0.18)

while count < plan_big:
    size = rng.randint(1 << 20, 8 << 20)
    data = random_bytes(size)
    write(data)
    if rng.random() < 0.35:
        write(data)
    if rng.random() < 0.2:
        # same size, differs only near the end
        write(data[:-10] + bytes(10))

start = count
while count - start < plan_shared_head:
    size = rng.choice([8192, 12000, 20000, 65536, 150000])
    head = rng.choice(headers)
    data = head + random_bytes(size - 4096)
    write(data)
    r = rng.random()
    if r < 0.3:
        write(data)  # an identical copy
    elif r < 0.5:
        write(data[:-1] + bytes([(data[-1] + 1) % 256]))  # differs in the last byte

start = count
while count - start < plan_dupes:
    data = random_bytes(small_size())
    for _ in range(rng.choice([2, 2, 2, 3, 3, 4, 5])):
        write(data)

# The rest: unique files; small sizes collide often, so many share a size.
while count < total:
    r = rng.random()
    if r < 0.993:
        write(random_bytes(small_size()))
    else:
        write(random_bytes(rng.randint(256 << 10, 1 << 20)))

print("%d files under %s" % (count, root))
>>>>>>> contents
