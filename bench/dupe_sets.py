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
