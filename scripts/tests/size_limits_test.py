#!/usr/bin/env python3
"""The size limits on small trees: a file or a function one line past its limit fails with its place,
one at the limit passes, whatever braces its literals and comments hold; tables, tests and icon switches
are no functions to split; and the waiting list lets only what is still over a limit through."""
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import size_limits  # noqa: E402
from script_trees import tree  # noqa: E402


def body(lines, statement="  x += 1;\n"):
    """A function body of `lines` lines in all, its braces' lines included."""
    return "{\n" + statement * (lines - 2) + "}\n"


def function(lines, head="void f() "):
    return head + body(lines)


class SizeLimits(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("a file at the limit", {"app/a/f.cpp": "int x;\n" * 1000}, []),
            ("a file a line over it", {"app/a/f.cpp": "int x;\n" * 1001}, ["app/a/f.cpp: 1,001 lines, more than 1,000"]),
            ("a header over it too", {"sys/big.h": "int x;\n" * 1200}, ["sys/big.h: 1,200 lines, more than 1,000"]),
            ("a function at the limit", {"app/a/f.cpp": function(150)}, []),
            ("a function a line over it", {"app/a/f.cpp": "int y;\n" + function(151)},
             ["app/a/f.cpp:2: f has 151 lines, more than 150"]),
            ("counted from its declaration's first line, its parameters on lines of their own",
             {"app/a/f.cpp": "namespace tavonel {\n\nstd::vector<int> Diff::changed(const Data* data,\n"
                             "                                bool& whole) const " + body(150) + "}\n"},
             ["app/a/f.cpp:3: Diff::changed has 151 lines, more than 150"]),
            ("a member defined in its class, after an access label",
             {"app/a/c.h": "class C {\n public:\n  int get() const override " + body(151) + "};\n"},
             ["app/a/c.h:3: get has 151 lines, more than 150"]),
            ("a constructor with braced members in its list",
             {"app/a/c.cpp": "C::C(int a) : a_(a), b_{a, 2}, c_{} " + body(151)},
             ["app/a/c.cpp:1: C::C has 151 lines, more than 150"]),
            ("a template, counted from its template line, with a trailing return type",
             {"engine/src/m/t.cpp": "template <typename T>\nauto pick(T t) -> std::pair<T, int> " + body(151)},
             ["engine/src/m/t.cpp:1: pick has 152 lines, more than 150"]),
            ("lambdas inside count with their function",
             {"app/a/l.cpp": "void f() {\n  auto g = [&](int v) {\n" + "    v += 1;\n" * 147 + "  };\n}\n"},
             ["app/a/l.cpp:1: f has 151 lines, more than 150"]),
            ("braces in texts, characters and comments are no braces",
             {"app/a/s.cpp": "void f() {\n  const char* a = \"}}\";\n  char b = '}';\n  // }\n  /* } */\n"
                             "  const char* c = R\"x(}\n}\n)x\";\n" + "  x += 1;\n" * 140 + "}\n"
                             "void g() " + body(151)},
             ["app/a/s.cpp:150: g has 151 lines, more than 150"]),
            ("a long table is data, not a function",
             {"app/a/t.cpp": "const Row kRows[] = {\n" + "    {\"a\", f(1)},\n" * 200 + "};\n"
                             "const auto k = [] " + body(160) + "();\nenum class E : int {\n" + "  e,\n" * 200 + "};\n"},
             []),
            ("a function drawing icons by one switch, one case an icon",
             {"app/ui/kit/icons.cpp": "void drawIcon(int icon) {\n  Pen k{};\n  switch (icon) {\n"
                                      + "    case 0: k.R(); break;\n" * 200 + "  }\n}\n"},
             []),
            ("any other long switch is a function to split",
             {"engine/src/k.cpp": "void pickKernel(int kind) {\n  switch (kind) {\n"
                                  + "    case 0: run(); break;\n" * 200 + "  }\n}\n"},
             ["engine/src/k.cpp:1: pickKernel has 204 lines, more than 150"]),
            ("tests, fuzzers and the build folder are not production code",
             {"app/a/tests/t.cpp": "int x;\n" * 2000, "app/a/fuzz/z.cpp": function(400),
              "build/linux/gen.cpp": "int x;\n" * 2000},
             []),
        ]
        for name, files, lines in cases:
            with self.subTest(name):
                root = tree(files)
                try:
                    found = size_limits.check(root, waiting=set())
                finally:
                    shutil.rmtree(root)
                self.assertEqual(found, lines)

    def test_waiting(self):
        over = {"app/p/audio.cpp": "int x;\n" * 1100, "app/s/relay.cpp": "void Relay::remux() " + body(170)}
        cases = [
            ("what waits passes, the file by its path, the function by its file and name",
             over, {"app/p/audio.cpp", "app/s/relay.cpp:Relay::remux"}, []),
            ("a waiting file keeps the function limit",
             {"app/p/audio.cpp": "int x;\n" * 1000 + function(151)}, {"app/p/audio.cpp"},
             ["app/p/audio.cpp:1001: f has 151 lines, more than 150"]),
            ("one split already fails until it leaves the list",
             {"app/p/audio.cpp": "int x;\n" * 600}, {"app/p/audio.cpp"},
             ["app/p/audio.cpp: within the limits now (or gone): take it off the waiting list"]),
            ("so does one gone from the tree", {}, {"app/s/relay.cpp:Relay::remux"},
             ["app/s/relay.cpp:Relay::remux: within the limits now (or gone): take it off the waiting list"]),
        ]
        for name, files, waiting, lines in cases:
            with self.subTest(name):
                root = tree(files)
                try:
                    found = size_limits.check(root, waiting=waiting)
                finally:
                    shutil.rmtree(root)
                self.assertEqual(found, lines)

    def test_exit_status(self):
        # The command fails on what it prints; on a clean tree it passes only once nothing is left over,
        # so the program's own waiting list is checked against the tree, not taken on trust.
        root = tree({"app/a/f.cpp": "int x;\n" * 1001})
        try:
            r = subprocess.run([sys.executable, os.path.join(HERE, "..", "size_limits.py"), root],
                               capture_output=True, text=True)
        finally:
            shutil.rmtree(root)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("app/a/f.cpp: 1,001 lines, more than 1,000", r.stdout)


if __name__ == "__main__":
    unittest.main()
