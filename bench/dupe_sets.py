"""Duplicate sets as fdupes, jdupes and pairsift-cli print them: one path a
line, sets parted by empty lines. Imported by the benchmark scripts, which
check that pairsift finds exactly a peer's sets."""


def read_sets(path):
    """The sets in path, each a sorted tuple of paths, in sorted order."""
    out, cur = [], []
    for line in open(path, encoding="utf-8", errors="surrogateescape"):
        line = line.rstrip("\n")
        if line:
            cur.append(line)
        elif cur:
            out.append(tuple(sorted(cur)))
            cur = []
    if cur:
        out.append(tuple(sorted(cur)))
    return sorted(out)


def outside_hidden_folders(sets):
    """The sets as pairsift's walk sees them: it walks no folder whose name
    begins with a dot (hidden files it does list), so a peer's paths below one
    are left out, and a set left with fewer than two paths goes."""
    out = []
    for s in sets:
        kept = tuple(p for p in s if not any(c.startswith(".") for c in p.split("/")[:-1] if c))
        if len(kept) >= 2:
            out.append(kept)
    return sorted(out)


def as_files(sets):
    """The sets as sets of files rather than names: each path stands for its
    device and inode, a file named twice counts once, and a set left with
    fewer than two files goes. Tools differ in how many names of one
    hard-linked file they list; the files they group must not differ."""
    import os
    out = []
    for s in sets:
        files = set()
        for p in s:
            try:
                st = os.lstat(p)
            except OSError:
                files.add(("gone", p))
                continue
            files.add((st.st_dev, st.st_ino))
        if len(files) >= 2:
            out.append(tuple(sorted(files, key=str)))
    return sorted(out, key=str)
