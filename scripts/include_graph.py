#!/usr/bin/env python3
"""Folder-level include graph of a source tree, and the folders that include each other.

    scripts/include_graph.py [root] [--as FILE=FOLDER ...]

For every file under root (default native/engine/src) each quoted #include that names a file of the
tree adds an edge from the file's top folder to the included file's top folder. Prints the edges and
every cycle among the folders; exits 1 when there is one. `--as` counts a file as part of another
folder (for a file on its way to another one).
"""
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def top_folder(path):
    parts = path.split("/")
    return parts[0] if len(parts) > 1 else "."


def main(argv):
    root = "native/engine/src"
    moved = {}
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--as":
            f, _, d = args.pop(0).partition("=")
            moved[f] = d
        else:
            root = a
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

    edges = defaultdict(set)
    for rel, full in files.items():
        if "/tests/" in rel or "/fuzz/" in rel:
            continue  # tests sit above their module
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        src = folder(rel)
        for inc in INCLUDE.findall(text):
            # Includes are written from the tree's root (as "switcher/composer.h").
            if inc in files:
                dst = folder(inc)
                if dst != src:
                    edges[src].add(dst)

    for src in sorted(edges):
        print(f"{src:12s} -> {', '.join(sorted(edges[src]))}")

    # Strongly connected components (Tarjan): any with more than one folder is a cycle.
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
    cycles = [sorted(c) for c in comps if len(c) > 1]
    for c in cycles:
        print("cycle: " + " <-> ".join(c))
    if not cycles:
        print("no folder includes one that includes it back")
    return 1 if cycles else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
