#!/usr/bin/env python3
"""Checks every C++ file's includes against the layer tables of docs/architecture.md.

The tables are the one record of what may include what; this script holds no edge of its own. It reads
every table of the section "Layers (CMake targets) and what may include what" that has a "folder" and a
"may use" column. A row's folder cell names folders (`scan/`) or files (`app/main.cpp`); its target
cell names the CMake targets built there; its "may use" cell names, in backticks, targets (`net`),
folders or single files (`ui/control_names.h`), and without backticks libraries outside the tree
(Qt, libc). A file belongs to the row of the longest folder or file that holds it (rows that name the
same folder are one row). Then:

- a quoted include ("x/y.h") is allowed when it lies in the file's own folder, or in a folder, file or
  target's folder that the row's "may use" names;
- a Qt header (<QWidget>, <QtCore/...>) is allowed only where "may use" names Qt;
- a file in a folder that no row holds fails, as does a "may use" that names a target no row builds
  or a file or folder the tree lacks, and a table whose allowed edges run in a circle (dependencies
  point down only).

Each fault is one line that begins with the file (and the line of the include, with the include), and
the exit status is 1 when there is any.
Usage: check_layers.py [ROOT] (the repository; default: the one this script is in).
"""

import os
import re
import sys

DOC = "docs/architecture.md"
SECTION = "Layers (CMake targets) and what may include what"
SOURCES = (".cpp", ".h", ".hpp", ".cc", ".cxx", ".hh")
# Folders that no layer owns: the tests and their fixtures (they may include whatever they test).
UNCHECKED = ("tests/",)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z0-9]*(/|$)|^Qt[A-Za-z]*/")
TICKED = re.compile(r"`([^`]+)`")


class Row:
    def __init__(self, place):
        self.place = place  # "scan/" or "app/main.cpp"
        self.targets = set()
        self.uses = set()  # ticked names: targets, folders, files
        self.libraries = set()  # names outside the tree: Qt, libc, ...


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def read_tables(root, faults):
    """The rows of the section's tables, by folder or file."""
    path = os.path.join(root, DOC)
    try:
        with open(path, encoding="utf-8") as doc:
            lines = doc.read().splitlines()
    except OSError as error:
        faults.append(f"{DOC}: cannot read the layer tables: {error.strerror}")
        return {}
    start = next((n for n, line in enumerate(lines) if line.startswith("## ") and SECTION in line), None)
    if start is None:
        faults.append(f'{DOC}: no section "## {SECTION}"')
        return {}
    rows = {}
    header = None
    for number, line in enumerate(lines[start + 1 :], start + 2):
        if line.startswith("## "):
            break
        if not line.startswith("|"):
            header = None
            continue
        row = cells(line)
        if header is None:
            header = [cell.lower() for cell in row]
            continue
        if all(set(cell) <= set("-: ") for cell in row):
            continue
        if "folder" not in header or "may use" not in header:
            continue
        if len(row) != len(header):
            faults.append(f"{DOC}:{number}: a table row with {len(row)} cells under a header of {len(header)}")
            continue
        field = dict(zip(header, row))
        places = TICKED.findall(field["folder"])
        if not places:
            faults.append(f"{DOC}:{number}: a layer row without a folder in backticks")
        targets = {name.removesuffix(".so") for name in TICKED.findall(field.get("target", ""))}
        uses = set(TICKED.findall(field["may use"]))
        libraries = {name.strip() for name in TICKED.sub("", field["may use"]).split(",") if name.strip()}
        for place in places:
            entry = rows.setdefault(place, Row(place))
            entry.targets |= targets
            entry.uses |= uses
            entry.libraries |= libraries
    if not rows:
        faults.append(f'{DOC}: no table with a "folder" and a "may use" column under "## {SECTION}"')
    return rows


def holds(place, path):
    return path.startswith(place) if place.endswith("/") else path == place


def grants(rows, place, path):
    """Whether a folder or file that "may use" names holds path; a folder not the parts of it that
    have rows of their own (`platform` is not `platform/net/`)."""
    if not place.endswith("/"):
        return path == place
    inner = owner(rows, path)
    return path.startswith(place) and (inner is None or len(inner.place) <= len(place))


def owner(rows, path):
    """The row of the longest folder or file that holds path, or None."""
    best = None
    for place, row in rows.items():
        if holds(place, path) and (best is None or len(place) > len(best.place)):
            best = row
    return best


def allowed_places(root, rows, faults):
    """For each row, the folders and files its "may use" names (targets resolved to their folders)."""
    by_target = {}
    for row in rows.values():
        for target in row.targets:
            by_target.setdefault(target, set()).add(row.place)
    allowed = {}
    for row in rows.values():
        places = set()
        for use in sorted(row.uses):
            if use in by_target:
                places |= by_target[use]
            elif "/" in use:
                places.add(use)
                if not os.path.exists(os.path.join(root, use)):
                    faults.append(f"{DOC}: the row of `{row.place}` may use `{use}`, which the tree does not hold")
            else:
                faults.append(f"{DOC}: the row of `{row.place}` may use `{use}`, which no row's target column builds")
        allowed[row.place] = places
    return allowed


def circles(rows, allowed):
    """A circle among the rows' allowed edges, as a list of places, or None."""
    edges = {}
    for place, uses in allowed.items():
        edges[place] = set()
        for use in uses:
            target = owner(rows, use)
            if target is not None and target.place != place:
                edges[place].add(target.place)
    state = {}

    def visit(place, trail):
        state[place] = "open"
        for nxt in sorted(edges.get(place, ())):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt) :] + [nxt] if nxt in trail else [place, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        state[place] = "done"
        return None

    for place in sorted(edges):
        if place not in state:
            found = visit(place, [place])
            if found:
                return found
    return None


def sources(root):
    """Every C++ file under root, as a path relative to it, outside tests, builds and hidden folders."""
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        relative = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        subfolders[:] = sorted(
            name
            for name in subfolders
            if not name.startswith(".")
            and not os.path.exists(os.path.join(folder, name, "CMakeCache.txt"))
            and not (relative + name + "/").startswith(UNCHECKED)
        )
        for name in sorted(files):
            if name.endswith(SOURCES):
                yield relative + name


def check(root):
    faults = []
    rows = read_tables(root, faults)
    if not rows:
        return faults
    allowed = allowed_places(root, rows, faults)
    circle = circles(rows, allowed)
    if circle:
        faults.append(f"{DOC}: the layers' allowed edges run in a circle: {' -> '.join(circle)}")
    unowned = set()
    for path in sources(root):
        row = owner(rows, path)
        if row is None:
            top = path.split("/")[0] + "/" if "/" in path else path
            if top not in unowned:
                unowned.add(top)
                faults.append(f"{path}: in `{top}`, which no row of {DOC}'s layer tables holds (add its row)")
            continue
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                text = source.read().splitlines()
        except OSError as error:
            faults.append(f"{path}: cannot read: {error.strerror}")
            continue
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            if kind == "<":
                if QT_HEADER.match(name) and "Qt" not in row.libraries:
                    faults.append(
                        f"{path}:{number}: include <{name}>: a Qt header, and the row of `{row.place}` "
                        f"does not name Qt in its \"may use\" column"
                    )
                continue
            if os.path.exists(os.path.join(root, os.path.dirname(path), name)) and not os.path.exists(
                os.path.join(root, name)
            ):
                name = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
            to = owner(rows, name)
            if to is row:
                continue
            if any(grants(rows, place, name) for place in allowed.get(row.place, ())):
                continue
            where = f"`{to.place}`" if to else "no row's folder"
            faults.append(
                f'{path}:{number}: include "{name}" (in {where}) is not in what the row of '
                f"`{row.place}` may use in {DOC}"
            )
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    root = os.path.abspath(root)
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"layers: {len(faults)} fault(s) against {DOC}", file=sys.stderr)
        return 1
    print(f"layers: every include in {root} is one that {DOC} allows")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
