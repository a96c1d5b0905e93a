#!/usr/bin/env python3
"""Generates a file tree for the content comparison benchmark.

Usage: make_tree.py ROOT [FILES]

Mostly small files (a log-normal spread around a few KiB), some of hundreds
of KiB, a few of several MiB; identical sets of two to five copies; many files
of equal size with different contents; files that share their first 4 KiB and
differ later (some only in their last byte). No hard or symbolic links, no
names beginning with ".", so every tool sees the same files.
"""
import os
import random
import sys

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
