#!/usr/bin/env python3
"""Checks that the code of geometry/ and src/ includes only along the layers
of its rooms.

A room is a folder of geometry/ or src/; the files directly in src/ are the
top. A file may include headers of its own room and of rooms below it. The
kernel's rooms all lie below the modeller's, so the kernel never includes
the modeller. Includes are written "<room>/<name>.h" (the top's headers
plainly as "<name>.h"), so the room of every include is read off its path.

Usage: check_rooms.py [source root]   (default: the project this file is in)
Exit 0 when every include keeps the order; 1 with one line per offence.
"""
import os
import re
import sys

# The rooms, lowest first. Keep this in step with the README's Layout.
KERNEL_ROOMS = ["base", "linalg", "core", "eval", "edit", "bezier", "build", "pick"]
MODELLER_ROOMS = ["x", "framework", "view", "model", "entities", "commands"]
TOP = "(top)"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def room_ranks():
    order = KERNEL_ROOMS + MODELLER_ROOMS + [TOP]
    return {name: i for i, name in enumerate(order)}


def room_of_file(tree, rel):
    """The room of a source file at rel (relative to its tree)."""
    parts = rel.split(os.sep)
    if len(parts) == 1:
        return TOP if tree == "src" else None
    return parts[0]


def check(root):
    ranks = room_ranks()
    problems = []
    for tree, rooms in (("geometry", KERNEL_ROOMS), ("src", MODELLER_ROOMS)):
        base = os.path.join(root, tree)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, base)
                me = room_of_file(tree, rel)
                where = os.path.join(tree, rel)
                if me is None or me not in rooms + ([TOP] if tree == "src" else []):
                    problems.append(f"{where}: not in a room of {tree}/")
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for inc in INCLUDE.findall(text):
                    parts = inc.split("/")
                    if len(parts) == 1:
                        # A plain name is a header of the top.
                        if os.path.exists(os.path.join(root, "src", inc)):
                            target = TOP
                        else:
                            problems.append(f"{where}: includes \"{inc}\", which names no room")
                            continue
                    elif len(parts) == 2 and parts[0] in ranks:
                        target = parts[0]
                    else:
                        problems.append(f"{where}: includes \"{inc}\", which names no room")
                        continue
                    if ranks[target] > ranks[me]:
                        problems.append(
                            f"{where}: room {me} includes \"{inc}\" of the higher room {target}")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
