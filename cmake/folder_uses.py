#!/usr/bin/env python3
"""Lists which folder of src/ uses symbols defined in which other folder,
read from the built objects, and prints the uses that point up the layers.

    python3 cmake/folder_uses.py [build dir] [--all] [--symbols]

The objects are those of each folder's library,
build/CMakeFiles/pellistrad_<folder>.dir/src/<folder>/**/*.o, whose source
is still in src/<folder>; the layers are those of cmake/layers.txt. A symbol
an object leaves undefined is credited to the folder whose objects define
it (strong definitions first; weak ones, from inline functions and templates,
only when no folder defines it strongly). The exit status is 1
when some use points up, 0 otherwise.
"""
import os
import subprocess
import sys
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))


def read_ranks():
    """Rank of each folder, from cmake/layers.txt (bottom line first, folders
    of one rank on one line). A folder may use only folders of a lower rank."""
    rank = {}
    with open(os.path.join(HERE, "layers.txt")) as f:
        lines = [line.split() for line in f if line.strip() and not line.startswith("#")]
    for i, folders in enumerate(lines):
        for folder in folders:
            rank[folder] = i
    return rank


RANK = read_ranks()


def nm(path, *flags):
    out = subprocess.run(["nm", *flags, path], capture_output=True, text=True, check=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            rows.append((parts[1], parts[2]))
        elif len(parts) == 2:
            rows.append((parts[0], parts[1]))
    return rows


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return dict(zip(names, out.splitlines()))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    show_all = "--all" in sys.argv
    show_symbols = "--symbols" in sys.argv
    build = args[0] if args else "build"
    source = os.path.join(HERE, "..", "src")

    strong = defaultdict(set)  # symbol -> folders defining it strongly
    weak = defaultdict(set)  # symbol -> folders defining it weakly
    defined_in = defaultdict(set)  # folder -> symbols it defines
    undefined_in = defaultdict(set)  # folder -> symbols it leaves undefined
    found = 0
    for folder in RANK:
        root = os.path.join(build, "CMakeFiles", f"pellistrad_{folder}.dir", "src", folder)
        for fdir, _, objs in os.walk(root):
            for obj in sorted(objs):
                # Objects left by sources since moved or removed are skipped.
                rel = os.path.relpath(os.path.join(fdir, obj[:-2]), root)
                if not obj.endswith(".o") or not os.path.exists(os.path.join(source, folder, rel)):
                    continue
                found += 1
                path = os.path.join(fdir, obj)
                for kind, sym in nm(path, "--defined-only"):
                    defined_in[folder].add(sym)
                    (weak if kind in "VvWwu" else strong)[sym].add(folder)
                for _, sym in nm(path, "--undefined-only"):
                    undefined_in[folder].add(sym)
    if not found:
        sys.exit(f"no objects under {build}/CMakeFiles/pellistrad_<folder>.dir: build first")

    uses = defaultdict(set)  # (user, definer) -> symbols
    for user, syms in undefined_in.items():
        for sym in syms - defined_in[user]:
            for definer in strong.get(sym) or weak.get(sym) or ():
                if definer != user:
                    uses[(user, definer)].add(sym)

    def upward(user, definer):
        return RANK.get(definer, 99) >= RANK.get(user, 99)

    names = demangle(sorted({s for v in uses.values() for s in v}))
    bad = 0
    for (user, definer), syms in sorted(uses.items(), key=lambda kv: (RANK.get(kv[0][0], 99), kv[0])):
        up = upward(user, definer)
        if not (up or show_all):
            continue
        bad += up
        mark = "UP " if up else "   "
        print(f"{mark}{user} -> {definer}: {len(syms)} symbol(s)")
        if show_symbols or up:
            for s in sorted(names[s] for s in syms):
                print(f"      {s}")
    print(f"{bad} upward folder use(s)")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
