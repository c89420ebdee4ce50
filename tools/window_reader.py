#!/usr/bin/python3
"""Reads Ostrevalen's window from outside the process, over the desktop's accessibility bus (AT-SPI),
the way a screen reader does.

  window_reader.py status          the status line's text
  window_reader.py rows            the result list, one tab-separated row per line
  window_reader.py button NAME     the middle of the push button NAME, as "X Y" on the screen
  window_reader.py texts           every label's and edit box's text, one per line
  window_reader.py boxes           every message box the program shows: its texts, one box per line
  window_reader.py descriptions    each row's address and its MAC cell's description, tab-separated
  window_reader.py cell ROW COLUMN the middle of a cell of the result list, as "X Y" on the screen
  window_reader.py tooltips        the tool tips shown now, one per line
  window_reader.py names           each row's address, its name cell and that cell's description
  window_reader.py marks           each row's address and its address cell's description
  window_reader.py services        each row's address, its speed cell's description (what the host serves) and
                                   its address cell's whole description
  window_reader.py label TEXT      the place and size of the label (or status bar) showing TEXT, as "X Y WIDTH HEIGHT"
  window_reader.py fields          the text of every editable field of every dialog shown now
  window_reader.py known           the known devices' window: its name, its table's and its notice
                                   line, then each row tab-separated, the MAC cell's description last
  window_reader.py knownbutton NAME  the middle of the push button NAME of that window, as "X Y"
  window_reader.py focused         the control that has the keyboard focus, as "ROLE: TEXT"
  window_reader.py spoken          how a screen reader finds the window: its role and name, each
                                   list's and status bar's, each edit box's text and the labels
                                   it is labelled by

Exits 1 when the program's window is not on the bus (yet).
"""
import sys

import pyatspi

STATUS_TEXTS = ("尚未开始扫描", "扫描完毕!", "正在扫描(")
# What an empty cell of a column says after the column's title (ui/main_window.cpp).
EMPTY_SAID = {"机器名称": "无"}


def top_windows():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == "ostrevalen" and application.childCount:
            return [application.getChildAtIndex(i) for i in range(application.childCount)]
    return []


def window():
    windows = top_windows()
    return windows[0] if windows else None


def descendants(node):
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return node.name


def table_of(top):
    for node in descendants(top):
        if node.getRoleName() in ("tree", "table", "tree table"):
            return node.queryTable()
    return None


def shown(table, row, column):
    """A cell's text as the window shows it. A screen reader hears some cells after their column's
    title (a figure, an empty name: 连接速度：0.01, 机器名称：无), as the window description says."""
    name = table.getAccessibleAt(row, column).name
    header = table.getColumnHeader(column)
    title = header.name if header is not None else ""
    if not title or not (name == title or name.startswith(title + "：")):
        return name
    said = name[len(title) + 1:]
    return "" if said in ("", EMPTY_SAID.get(title)) else said


def rows(top):
    table = table_of(top)
    for row in range(table.nRows if table else 0):
        yield [shown(table, row, column) for column in range(table.nColumns)]


def main(argv):
    top = window()
    if top is None:
        return 1
    what = argv[1] if len(argv) > 1 else "texts"
    if what == "status":
        for node in descendants(top):
            if node.getRoleName() == "status bar" or (node.getRoleName() == "label" and node.name.startswith(STATUS_TEXTS)):
                print(node.name)
                return 0
        return 1
    if what == "rows":
        for row in rows(top):
            print("\t".join(row))
        return 0
    if what == "button":
        for node in descendants(top):
            if node.getRoleName() == "push button" and node.name == argv[2]:
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(box.x + box.width // 2, box.y + box.height // 2)
                return 0
        return 1
    if what == "descriptions":
        table = table_of(top)
        for row in range(table.nRows if table else 0):
            print(table.getAccessibleAt(row, 0).name + "\t" + table.getAccessibleAt(row, 1).description)
        return 0
    if what == "cell":
        table = table_of(top)
        box = table.getAccessibleAt(int(argv[2]), int(argv[3])).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x + box.width // 2, box.y + box.height // 2)
        return 0
    if what == "tooltips":
        desktop = pyatspi.Registry.getDesktop(0)
        for node in top_windows():
            if node is not None and node.getRoleName() == "tool tip":
                print(text_of(node))
            for child in descendants(node) if node is not None else []:
                if child.getRoleName() == "tool tip":
                    print(text_of(child))
        return 0
    if what == "boxes":
        for box in top_windows():
            if box is not None and box.getRoleName() in ("dialog", "alert"):
                print(" | ".join(text_of(node).replace("\n", " ") for node in descendants(box)
                                 if node.getRoleName() in ("label", "push button") and text_of(node)))
        return 0
    if what == "names":
        table = table_of(top)
        for row in range(table.nRows if table else 0):
            cell = table.getAccessibleAt(row, 2)
            print(table.getAccessibleAt(row, 0).name + "\t" + shown(table, row, 2) + "\t" + cell.description)
        return 0
    if what == "services":
        table = table_of(top)
        for row in range(table.nRows if table else 0):
            first = table.getAccessibleAt(row, 0)
            print(first.name + "\t" + table.getAccessibleAt(row, 3).description + "\t" + first.description)
        return 0
    if what == "marks":
        table = table_of(top)
        for row in range(table.nRows if table else 0):
            cell = table.getAccessibleAt(row, 0)
            print(cell.name + "\t" + cell.description)
        return 0
    if what == "label":
        for node in descendants(top):
            if node.getRoleName() in ("label", "status bar") and text_of(node) == argv[2]:
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(box.x, box.y, box.width, box.height)
                return 0
        return 1
    if what == "fields":
        for box in top_windows():
            if box is None or box.getRoleName() not in ("dialog", "file chooser"):
                continue
            for node in descendants(box):
                if node.getRoleName() in ("text", "entry") and node.getState().contains(pyatspi.STATE_EDITABLE):
                    print(text_of(node))
        return 0
    if what in ("known", "knownbutton"):
        known = [node for node in top_windows() if node is not None and node.name == "已知设备"]
        if not known:
            return 1
        if what == "knownbutton":
            for node in descendants(known[0]):
                if node.getRoleName() == "push button" and node.name == argv[2]:
                    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    print(box.x + box.width // 2, box.y + box.height // 2)
                    return 0
            return 1
        table_node = next((node for node in descendants(known[0])
                           if node.getRoleName() in ("tree", "table", "tree table")), None)
        notice = " ".join(node.name for node in descendants(known[0]) if node.getRoleName() == "label")
        print(known[0].getRoleName() + ": " + known[0].name + "\t" +
              (table_node.getRoleName() + ": " + table_node.name if table_node else "no table") + "\t" + notice)
        table = table_node.queryTable() if table_node else None
        for row in range(table.nRows if table else 0):
            cells = [table.getAccessibleAt(row, column).name for column in range(table.nColumns)]
            print("\t".join(cells + [table.getAccessibleAt(row, 2).description]))
        return 0
    if what == "focused":
        for node in descendants(top):
            if node.getRoleName() in ("text", "push button", "tree") and node.getState().contains(pyatspi.STATE_FOCUSED):
                print(node.getRoleName() + ": " + text_of(node))
                return 0
        return 1
    if what == "spoken":
        print(top.getRoleName() + ": " + top.name)
        for node in descendants(top):
            role = node.getRoleName()
            if role in ("tree", "table", "tree table", "status bar"):
                print(role + ": " + node.name)
            elif role == "text":
                labels = [text_of(relation.getTarget(i)) for relation in node.getRelationSet()
                          if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                          for i in range(relation.getNTargets())]
                print("text: " + text_of(node) + " labelled by " + ", ".join(labels))
        return 0
    if what == "texts":
        for node in descendants(top):
            if node.getRoleName() in ("label", "status bar", "text", "push button") and text_of(node):
                print(node.getRoleName() + ": " + text_of(node))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
