#!/usr/bin/env python3
"""The main program's library folders and which include which; a loop among them fails.

    scripts/app_include_graph.py [--root NATIVE] [--ignore FOLDER]...

Each source of native/app (tests/ folders aside: tests sit above what they test) belongs to the library
folder that builds it, the nearest folder above it with a CMakeLists.txt (app/session/engine_client,
app/frame/sound, ...). Every #include "app/..." adds an edge from the including file's folder to the
included file's folder. Prints the edges, then every loop with the includes that make it, then every
include that points up the tiers, then every include of one feature by another, then every include of
a frame header by a feature, then every include of a service's inside from outside it, and exits 1
when there is any.

A feature is a library folder with an install: a feature.cpp, a tavonel_feature() in its CMakeLists.txt,
or a source that defines `install(host::FeatureHost&`. The tiers, bottom to top: everything else (the
platform layers, shell, window, the kit, session, pages and the models), app/host, the services
(app/services/...), app/frame, the features, app/main (which installs them). An include never points to a
higher tier, and features stand side by side: none includes another. A feature reaches what the frame
holds only through the host (its frame view) or a service: it includes no header of app/frame, though
the frame stands below it.

A folder holds one tier: every library folder under a top folder of app/ that holds a feature
(app/graphics/ui beside app/graphics/page, app/portrait beside app/portrait/output) is on the features'
tier, a part of that feature's folder, so a service that includes it points up and another feature that
includes it includes a feature. Only the folders of one top folder may include each other's libraries
(still never one feature another).

--ignore FOLDER (repeatable; "app/frame" or "frame") leaves a folder, and every folder below it, out of
the loop search, for a folder being reshaped elsewhere. Its loops are still printed, marked as ignored.

A service (a library folder under app/services) shows one face: the header named like its folder
(app/services/renderer/renderer.h). Every other header of the service is its inside, included only by
the service's own files and the folders below it (its fuzz or page parts); a folder outside it includes
the face alone. The face includes none of the service's own headers: what callers use is declared in
the face itself, and the inside includes the face. A service in FACES_WAITING is let through while it
is reshaped elsewhere; what its face still includes of its inside is printed as waiting.
"""
import os
import re
import sys
from collections import defaultdict, deque

INCLUDE = re.compile(r'^\s*#\s*include\s+"(app/[^"]+)"', re.M)
INSTALL = re.compile(r'\bvoid\s+install\s*\(\s*host::FeatureHost\s*&')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inl")


def library_folder(rel, native):
    """The folder (from native/, as "app/session") whose CMakeLists.txt builds rel."""
    d = os.path.dirname(rel)
    while d and d != "app":
        if os.path.isfile(os.path.join(native, d, "CMakeLists.txt")):
            return d
        d = os.path.dirname(d)
    return "app"


def read_edges(native):
    edges = defaultdict(lambda: defaultdict(list))  # folder -> folder -> [(file, include)]
    folders = set()
    installs = set()
    for dirpath, dirs, names in os.walk(os.path.join(native, "app")):
        dirs[:] = sorted(d for d in dirs if d != "tests")
        for n in sorted(names):
            if not n.endswith(SOURCES):
                continue
            rel = os.path.relpath(os.path.join(dirpath, n), native)
            src = library_folder(rel, native)
            folders.add(src)
            with open(os.path.join(native, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
            if INSTALL.search(text):
                installs.add(src)
            for inc in INCLUDE.findall(text):
                dst = library_folder(inc, native)
                if dst != src:
                    edges[src][dst].append((rel, inc))
    return folders, edges, installs


def feature_folders(native, nodes, installs):
    found = set(installs)
    for f in nodes:
        d = os.path.join(native, f)
        if os.path.isfile(os.path.join(d, "feature.cpp")):
            found.add(f)
        lists = os.path.join(d, "CMakeLists.txt")
        if os.path.isfile(lists):
            with open(lists, encoding="utf-8", errors="replace") as fh:
                if "tavonel_feature(" in fh.read():
                    found.add(f)
    found.discard("app/main")
    return found


def top_folder(folder):
    """The folder of app/ that folder sits in ("app/graphics" for app/graphics/ui)."""
    return "/".join(folder.split("/")[:2])


def fixed_tier(folder):
    """The tier a folder has by where it sits, whatever it holds; None for the rest."""
    if folder == "app/main":
        return 5
    if is_frame(folder):
        return 3
    if folder == "app/services" or folder.startswith("app/services/"):
        return 2
    if folder == "app/host":
        return 1
    return None


def tier(folder, features):
    fixed = fixed_tier(folder)
    if folder in features and fixed != 5:
        return 4
    if fixed is not None:
        return fixed
    if any(top_folder(f) == top_folder(folder) and fixed_tier(f) is None for f in features):
        return 4
    return 0


def side_by_side(src, dst, features):
    """True when an include from src to dst joins two features (both on the features' tier)."""
    if tier(src, features) != 4 or tier(dst, features) != 4:
        return False
    return (src in features and dst in features) or top_folder(src) != top_folder(dst)


TIER_NAMES = ["the models", "the host", "the services", "the frame", "a feature", "the entry"]


def service_face(folder):
    """The face header of a service folder ("app/services/x" -> "app/services/x/x.h"), else None."""
    if not folder.startswith("app/services/"):
        return None
    return f"{folder}/{os.path.basename(folder)}.h"


# Services whose faces still include their own inside, left as they are while other work changes them;
# each leaves the list once its face declares what its callers use.
FACES_WAITING = set()


def face_insides(native, folders, is_ignored):
    """(failing, waiting): a service face's includes of its own service's other headers, one line each."""
    failing, waiting = [], []
    for folder in sorted(folders):
        face = service_face(folder)
        if face is None or is_ignored(folder) or not os.path.isfile(os.path.join(native, face)):
            continue
        with open(os.path.join(native, face), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for inc in INCLUDE.findall(text):
            if inc != face and inc.startswith(folder + "/"):
                line = f"a face includes its own inside: {face} includes {inc}"
                (waiting if folder in FACES_WAITING else failing).append(line)
    return failing, [f"waiting: {line}" for line in waiting]


def inside_includes(native, edges, is_ignored):
    """Includes of a service's header other than its face by a folder outside the service."""
    found = []
    for src in sorted(edges):
        if is_ignored(src):
            continue
        for dst in sorted(edges[src]):
            face = service_face(dst)
            if face is None or is_ignored(dst) or src.startswith(dst + "/"):
                continue
            shown = "its face is" if os.path.isfile(os.path.join(native, face)) else "it has no face yet, which would be"
            for f, inc in edges[src][dst]:
                if inc != face:
                    found.append(f"a service's inside: {src} -> {dst}: {f} includes {inc} ({shown} {face})")
    return found


def is_frame(folder):
    return folder == "app/frame" or folder.startswith("app/frame/")


def frame_side_doors(edges, features, is_ignored):
    """Every include of a frame header by a folder on the features' tier, one line each."""
    found = []
    for src in sorted(edges):
        if tier(src, features) != 4 or is_ignored(src):
            continue
        for dst in sorted(edges[src]):
            if not is_frame(dst) or is_ignored(dst):
                continue
            for f, inc in edges[src][dst]:
                found.append(f"feature includes a frame header: {src} -> {dst}: {f} includes {inc}")
    return found


def loops(nodes, edges):
    """The groups of folders that reach each other (more than one folder each), from what each reaches."""
    reach = {}
    for start in nodes:
        seen, todo = set(), [start]
        while todo:
            for w in edges.get(todo.pop(), {}):
                if w in nodes and w not in seen:
                    seen.add(w)
                    todo.append(w)
        reach[start] = seen
    comps, placed = [], set()
    for v in sorted(nodes):
        if v in placed:
            continue
        comp = sorted({v} | {w for w in reach[v] if v in reach[w]})
        placed.update(comp)
        if len(comp) > 1:
            comps.append(comp)
    return comps


def shortest_loop(start, members, edges):
    """The shortest path from start back to itself inside one component."""
    prev = {start: None}
    queue = deque([start])
    while queue:
        v = queue.popleft()
        for w in sorted(edges.get(v, {})):
            if w not in members:
                continue
            if w == start:
                path = [v]
                while prev[path[-1]] is not None:
                    path.append(prev[path[-1]])
                return list(reversed(path)) + [start]
            if w not in prev:
                prev[w] = v
                queue.append(w)
    return [start]


def print_loop(title, comp, edges, ignored_marks=()):
    members = set(comp)
    starts = [m for m in comp if m in ignored_marks] or comp
    path = shortest_loop(starts[0], members, edges)
    print(f"{title}: {' -> '.join(path)}")
    if len(comp) > len(path) - 1:
        print(f"  folders in this loop: {', '.join(comp)}")
    for src in comp:
        for dst in sorted(edges.get(src, {})):
            if dst in members:
                for rel, inc in edges[src][dst]:
                    print(f"  {src} -> {dst}: {rel} includes {inc}")


def main(argv):
    native = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "native")
    ignore = []
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--root" and args:
            native = args.pop(0)
        elif a == "--ignore" and args:
            f = args.pop(0).strip("/")
            ignore.append(f if f.startswith("app/") else "app/" + f)
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
    native = os.path.normpath(native)
    folders, edges, installs = read_edges(native)
    nodes = folders | {d for s in edges.values() for d in s}

    for src in sorted(edges):
        print(f"{src} -> {', '.join(sorted(edges[src]))}")

    def is_ignored(folder):
        return any(folder == i or folder.startswith(i + "/") for i in ignore)

    failing = loops({n for n in nodes if not is_ignored(n)}, edges)
    if ignore:
        print(f"ignored: {', '.join(ignore)}")
        for comp in loops(nodes, edges):
            marks = [m for m in comp if is_ignored(m)]
            for m in marks:
                print_loop("ignored loop", [m] + [c for c in comp if c != m], edges, {m})
    for comp in failing:
        print_loop("loop", comp, edges)
    features = feature_folders(native, nodes, installs)
    upward, sideways = [], []
    for src in sorted(edges):
        if is_ignored(src):
            continue
        for dst in sorted(edges[src]):
            if is_ignored(dst):
                continue
            f, inc = edges[src][dst][0]
            if side_by_side(src, dst, features):
                sideways.append(f"feature includes a feature: {src} -> {dst}: {f} includes {inc}")
            elif tier(dst, features) > tier(src, features):
                upward.append(f"up from {TIER_NAMES[tier(src, features)]} to {TIER_NAMES[tier(dst, features)]}: "
                              f"{src} -> {dst}: {f} includes {inc}")
    doors = frame_side_doors(edges, features, is_ignored)
    inside = inside_includes(native, edges, is_ignored)
    faces, waiting = face_insides(native, folders, is_ignored)
    for line in waiting:
        print(line)
    for line in upward + sideways + doors + inside + faces:
        print(line)
    if failing or upward or sideways or doors or inside or faces:
        return 1
    print("no library folder includes one that includes it back")
    print("no include points up the tiers")
    print("no feature includes another")
    print("no feature includes a frame header")
    print("no folder includes a service's inside")
    print("no face includes its own service's inside")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
