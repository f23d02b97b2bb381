#!/usr/bin/env python3
"""The media engine's modules, which include which, and the order they stand in; a loop or an include up
the order fails.

    scripts/include_graph.py [root] [--tiers SPEC] [--as FILE=FOLDER ...]

For every file under root (default native/engine/src; tests/ and fuzz/ folders aside: they sit above
what they test) each quoted #include that names a file of the tree adds an edge from the file's top
folder (its module) to the included file's module. Prints the edges, every loop among the modules,
every include that points up the tiers and every module that stands on no tier, and exits 1 when there
is any.

The tiers, bottom to top, are the engine's (TIERS below) unless --tiers gives others: tiers apart by
";", the modules of one tier apart by spaces or commas. A module includes modules of its own tier (as
long as no loop comes of it) and of the tiers below, never one above; a new module takes its place in
TIERS, and README's Layout says the same order. `--as` counts a file as part of another folder (for a
file on its way to another one).
"""
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# The engine's modules, bottom to top.
TIERS = [
    ["core"],  # the command records as the engine reads them, event lines and sections: below every module
    # the devices and what draws: the software device and its kernels, the GPU compositor, NV12 out, the
    # layer slots and the composite pass, the engine's own windows, media files read and written, the
    # plug-in host
    ["raster", "gles", "convert", "compositor", "display", "media", "plugins"],
    ["sources"],  # one reader a source kind
    ["audio", "previews"],  # the sound out of the sources; every source's small moving picture
    ["switcher"],  # the program clock, Program and Preview, takes and transitions, the draw list
    ["output"],  # recordings and streams of the switcher's pictures and sound
    ["main"],  # start-up, the command loop and its handlers, the wiring
]


def top_folder(path):
    parts = path.split("/")
    return parts[0] if len(parts) > 1 else "."


def parse_tiers(text):
    return [re.split(r"[\s,]+", t.strip()) for t in text.split(";") if t.strip()]


def read_edges(root, moved):
    files = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            if n.endswith((".h", ".cpp")):
                rel = os.path.relpath(os.path.join(dirpath, n), root)
                files[rel] = os.path.join(dirpath, n)

    def folder(rel):
        for f, d in moved.items():
            if rel == f or (f.endswith("*") and rel.startswith(f[:-1])):
                return d
        return top_folder(rel)

    edges = defaultdict(dict)  # module -> module -> (file, include) of the first include seen
    modules = set()
    for rel in sorted(files):
        if "/tests/" in rel or "/fuzz/" in rel:
            continue  # tests sit above their module
        src = folder(rel)
        modules.add(src)
        with open(files[rel], encoding="utf-8", errors="replace") as f:
            text = f.read()
        for inc in INCLUDE.findall(text):
            # Includes are written from the tree's root (as "switcher/composer.h").
            if inc in files:
                dst = folder(inc)
                if dst != src:
                    edges[src].setdefault(dst, (rel, inc))
    return modules, edges


def cycles(edges):
    """Strongly connected components (Tarjan) of more than one module."""
    index, low, stack, on, comps, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            comps.append(comp)

    for v in sorted(set(edges) | {d for s in edges.values() for d in s}):
        if v not in index:
            visit(v)
    return [sorted(c) for c in comps if len(c) > 1]


def main(argv):
    root = "native/engine/src"
    moved = {}
    tiers = TIERS
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--as" and args:
            f, _, d = args.pop(0).partition("=")
            moved[f] = d
        elif a == "--tiers" and args:
            tiers = parse_tiers(args.pop(0))
        elif a.startswith("-"):
            print(__doc__.strip(), file=sys.stderr)
            return 2
        else:
            root = a
    modules, edges = read_edges(root, moved)

    for src in sorted(edges):
        print(f"{src:12s} -> {', '.join(sorted(edges[src]))}")

    loops = cycles(edges)
    for c in loops:
        print("cycle: " + " <-> ".join(c))

    tier_of = {m: n for n, tier in enumerate(tiers) for m in tier}
    placeless = sorted(m for m in modules | {d for s in edges.values() for d in s} if m not in tier_of and m != ".")
    upward = []
    for src in sorted(edges):
        for dst in sorted(edges[src]):
            if src in tier_of and dst in tier_of and tier_of[dst] > tier_of[src]:
                f, inc = edges[src][dst]
                upward.append(f"up from {src} to {dst}: {f} includes {inc}")
    for line in upward:
        print(line)
    for m in placeless:
        print(f"on no tier: {m} (give it its place in the tiers)")

    if loops or upward or placeless:
        return 1
    print("no folder includes one that includes it back")
    print("no include points up the tiers")
    print("every module stands on a tier")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
