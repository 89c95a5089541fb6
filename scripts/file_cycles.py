#!/usr/bin/env python3
"""Fails when the given object files call each other in a circle.

File A depends on file B when A refers to a symbol that B defines (nm). Every
strongly connected group of more than one file is a circle; the calls that
make it are printed. Usage: file_cycles.py OBJECT... [-- OBJECT...]...

Groups of objects split by "--" are floors, the ground floor first: a file
that calls a name defined on a floor above its own fails too.
"""
import collections
import os
import subprocess
import sys


def symbols(obj, args):
    out = subprocess.run(["nm", "-C", *args, obj], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split(maxsplit=2) if not line.startswith(" ") else ["", *line.split(maxsplit=1)]
        if len(parts) == 3:
            yield parts[1], parts[2]


def main(floors):
    objects = [o for floor in floors for o in floor]
    name = {o: os.path.basename(o).split(".")[0] for o in objects}
    floor_of = {name[o]: i for i, floor in enumerate(floors) for o in floor}
    defined = {}
    for o in objects:
        for kind, sym in symbols(o, ["--defined-only"]):
            if kind in "TDBR":  # strong definitions; inline copies (W, V) are no call across files
                defined.setdefault(sym, name[o])
    calls = collections.defaultdict(lambda: collections.defaultdict(set))
    for o in objects:
        for kind, sym in symbols(o, ["--undefined-only"]):
            target = defined.get(sym)
            if target and target != name[o]:
                calls[name[o]][target].add(sym)
    # Tarjan's strongly connected components.
    index, low, stack, on, groups, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in calls[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(set(name.values())):
        if v not in index:
            visit(v)
    for group in groups:
        print("files that call each other in a circle: " + " ".join(group))
        for a in group:
            for b in sorted(calls[a]):
                if b in group:
                    print(f"  {a} -> {b}: {sorted(calls[a][b])[0]}")
    upward = [(a, b) for a in sorted(calls) for b in sorted(calls[a]) if floor_of[b] > floor_of[a]]
    for a, b in upward:
        print(f"a call up a floor: {a} -> {b}: {sorted(calls[a][b])[0]}")
    return 1 if groups or upward else 0


def floors_of(args):
    floors = [[]]
    for arg in args:
        if arg == "--":
            floors.append([])
        elif arg.endswith(".o"):
            floors[-1].append(arg)
    return floors


if __name__ == "__main__":
    sys.exit(main(floors_of(sys.argv[1:])))
