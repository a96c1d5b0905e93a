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
