#!/usr/bin/env python3
"""The layer check's own test: it rejects what the tables do not allow, naming the file and the include,
and passes what they do. Cases on the fixture tree (tests/data/layers) and on a copy of the real one.

Usage: layers_test.py REPOSITORY
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(HERE, "..", ".."))
CHECK = os.path.join(REPOSITORY, "tests", "layers", "check_layers.py")
FIXTURE = os.path.join(REPOSITORY, "tests", "data", "layers")


def run_check(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=60)
    return done.returncode, [line for line in done.stdout.splitlines() if line]


def copy_tree(source, target):
    """The tree's files without its builds and hidden folders."""

    def left_out(folder, names):
        return [n for n in names if n.startswith(".") or os.path.exists(os.path.join(folder, n, "CMakeCache.txt"))]

    shutil.copytree(source, target, ignore=left_out)


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def edit(root, path, old=None, new=""):
    """Appends new to the file, or puts it in place of old."""
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    text = read(full) if os.path.exists(full) else ""
    if old is not None:
        assert old in text, f"{path} holds no {old!r}"
        text = text.replace(old, new)
    else:
        text += new
    with open(full, "w", encoding="utf-8") as out:
        out.write(text)


class Fixture(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="layers-")
        self.tree = os.path.join(self.work, "tree")
        copy_tree(FIXTURE, self.tree)

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_the_one_wrong_include_is_named_and_nothing_else(self):
        status, faults = run_check(FIXTURE)
        self.assertEqual(status, 1)
        self.assertEqual(len(faults), 1, faults)
        self.assertTrue(faults[0].startswith('lower/reader.cpp:4: include "upper/window.h"'), faults[0])

    def test_without_it_the_tree_passes(self):
        edit(self.tree, "lower/reader.cpp", '#include "upper/window.h"\n', "")
        self.assertEqual(run_check(self.tree), (0, [f"layers: every include in {self.tree} is one that "
                                                    "docs/architecture.md allows"]))

    def test_each_fault_is_named(self):
        # (file, text appended or (old, new), what the one new fault line must hold)
        cases = [
            ("devices/known.cpp", '#include "base/shared.h"\n', ["devices/known.cpp", "`devices/`", "no row"]),
            ("lower/reader.h", "#include <QString>\n", ["lower/reader.h:7", "<QString>", "Qt"]),
            ("lower/reader.h", '#include "base/private.h"\n', ["lower/reader.h:7", '"base/private.h"', "`lower/`"]),
            ("base/shared.h", '#include "generated/missing.h"\n', ["base/shared.h:3", "generated/missing.h",
                                                                  "no row's folder"]),
            ("docs/architecture.md", ("`base/shared.h`, libc", "`base/shared.h`, `middle`"),
             ["`lower/`", "`middle`", "no row's target"]),
            ("docs/architecture.md", ("`base/shared.h`, libc", "`base/shared.h`, `base/gone.h`, libc"),
             ["`lower/`", "`base/gone.h`", "does not hold"]),
            ("docs/architecture.md", ("| what all share | libc |", "| what all share | `upper` |"),
             ["circle", "base/ -> upper/ -> lower/ -> base/"]),
            ("docs/architecture.md", ("## Layers (CMake", "## The layers (CMake"), ["no section"]),
        ]
        baseline = run_check(self.tree)[1]
        for path, change, expected in cases:
            with self.subTest(path=path, change=change):
                original = os.path.join(self.work, "original")
                shutil.rmtree(original, ignore_errors=True)
                shutil.copytree(self.tree, original)
                if isinstance(change, tuple):
                    edit(self.tree, path, *change)
                else:
                    edit(self.tree, path, new=change)
                status, faults = run_check(self.tree)
                shutil.rmtree(self.tree)
                shutil.move(original, self.tree)
                self.assertEqual(status, 1)
                new = [fault for fault in faults if fault not in baseline]
                self.assertEqual(len(new), 1, faults)
                for part in expected:
                    self.assertIn(part, new[0])


class RealTree(unittest.TestCase):
    """Includes that run up or sideways against the real table, added to a copy of the repository."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="layers-")
        cls.tree = os.path.join(cls.work, "tree")
        copy_tree(REPOSITORY, cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_the_copy_passes_as_it_is(self):
        self.assertEqual(run_check(self.tree)[0], 0)

    def test_an_include_against_the_table_fails_naming_file_and_include(self):
        cases = [
            ("runtime/text.cpp", "scan/scan_state.h"),  # a layer reaching up
            ("net/lookup.cpp", "ui/control_names.h"),  # allowed to scan only
            ("scan/channel.cpp", "ui/main_window.h"),  # scan may use one file of ui
            ("ui/layout.cpp", "platform/net/netlink.h"),  # a Linux networking layer of platform
            ("platform/window.cpp", "runtime/text.h"),  # the stand-ins under the program's layers
            ("platform/raw_helper/server.cpp", "platform/window.h"),  # the helper loads no toolkit
            ("app/list_commands.cpp", "platform/testing/automation.h"),  # tests only
            ("platform/net/netlink.cpp", "platform/probes/early_probes.h"),
        ]
        for path, include in cases:
            with self.subTest(path=path, include=include):
                full = os.path.join(self.tree, path)
                text = read(full)
                try:
                    with open(full, "a", encoding="utf-8") as out:
                        out.write(f'#include "{include}"\n')
                    status, faults = run_check(self.tree)
                finally:
                    with open(full, "w", encoding="utf-8") as out:
                        out.write(text)
                self.assertEqual(status, 1)
                self.assertEqual(len(faults), 1, faults)
                line = text.count("\n") + 1
                self.assertTrue(faults[0].startswith(f'{path}:{line}: include "{include}"'), faults[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
