#!/usr/bin/env python3
"""The include graph of the main program's library folders, on small trees made for each case."""
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

from script_trees import run_graph_cases, write_tree

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app_include_graph.py")

# Each case: the tree (path under native/ -> text; a CMakeLists.txt marks a library folder), the
# arguments, the exit status, and lines the output must hold.
CASES = [
    ("two folders including each other",
     {"app/a/CMakeLists.txt": "", "app/b/CMakeLists.txt": "",
      "app/a/one.cpp": '#include "app/b/two.h"\n', "app/b/two.h": '#include "app/a/one.h"\n', "app/a/one.h": ""},
     [], 1,
     ["app/a -> app/b", "loop: app/a -> app/b -> app/a",
      "  app/a -> app/b: app/a/one.cpp includes app/b/two.h",
      "  app/b -> app/a: app/b/two.h includes app/a/one.h"]),
    ("one way only",
     {"app/a/CMakeLists.txt": "", "app/b/CMakeLists.txt": "",
      "app/a/one.cpp": '#include "app/b/two.h"\n#include "sys/clock.h"\n', "app/b/two.h": '#include <vector>\n'},
     [], 0,
     ["app/a -> app/b", "no library folder includes one that includes it back"]),
    ("a tests folder sits above what it tests",
     {"app/a/CMakeLists.txt": "", "app/b/CMakeLists.txt": "",
      "app/a/one.cpp": '#include "app/b/two.h"\n', "app/b/tests/two_test.cpp": '#include "app/a/one.h"\n'},
     [], 0, ["no library folder includes one that includes it back"]),
    ("a folder with its own CMakeLists.txt is a library of its own",
     {"app/s/CMakeLists.txt": "", "app/s/client/CMakeLists.txt": "",
      "app/s/doc.cpp": '#include "app/s/client/client.h"\n', "app/s/client/client.cpp": '#include "app/s/doc.h"\n'},
     [], 1, ["loop: app/s -> app/s/client -> app/s"]),
    ("a folder without one belongs to the library above it",
     {"app/a/CMakeLists.txt": "", "app/b/CMakeLists.txt": "",
      "app/a/part/deep.h": '#include "app/b/two.h"\n', "app/b/two.cpp": '#   include "app/a/one.h"\n'},
     [], 1, ["loop: app/a -> app/b -> app/a", "  app/a -> app/b: app/a/part/deep.h includes app/b/two.h"]),
    ("a loop through three folders is printed along its way",
     {"app/a/CMakeLists.txt": "", "app/b/CMakeLists.txt": "", "app/c/CMakeLists.txt": "",
      "app/a/x.cpp": '#include "app/b/y.h"\n', "app/b/y.cpp": '#include "app/c/z.h"\n',
      "app/c/z.cpp": '#include "app/a/x.h"\n'},
     [], 1, ["loop: app/a -> app/b -> app/c -> app/a"]),
    ("an ignored folder and the folders below it leave the search",
     {"app/frame/CMakeLists.txt": "", "app/frame/sound/CMakeLists.txt": "", "app/b/CMakeLists.txt": "",
      "app/frame/f.cpp": '#include "app/b/y.h"\n', "app/frame/sound/s.cpp": '#include "app/b/y.h"\n',
      "app/b/y.cpp": '#include "app/frame/f.h"\n#include "app/frame/sound/s.h"\n'},
     ["--ignore", "frame"], 0,
     ["ignored: app/frame", "ignored loop: app/frame -> app/b -> app/frame",
      "ignored loop: app/frame/sound -> app/b -> app/frame/sound",
      "no library folder includes one that includes it back"]),
    ("ignoring one folder keeps a loop among the others",
     {"app/main/CMakeLists.txt": "", "app/a/CMakeLists.txt": "", "app/b/CMakeLists.txt": "",
      "app/main/m.cpp": '#include "app/a/x.h"\n', "app/a/x.cpp": '#include "app/b/y.h"\n#include "app/main/m.h"\n',
      "app/b/y.cpp": '#include "app/a/x.h"\n'},
     ["--ignore", "app/main"], 1, ["ignored: app/main", "loop: app/a -> app/b -> app/a"]),
    ("a folder below the features may not include one; features and the entry may",
     {"app/main/CMakeLists.txt": "", "app/frame/CMakeLists.txt": "", "app/rec/CMakeLists.txt": "",
      "app/rec/feature.cpp": '#include "app/frame/f.h"\n', "app/main/m.cpp": '#include "app/rec/feature.h"\n',
      "app/frame/f.cpp": '#include "app/rec/r.h"\n'},
     [], 1, ["up from the frame to a feature: app/frame -> app/rec: app/frame/f.cpp includes app/rec/r.h"]),
    ("features stand side by side: one including another fails",
     {"app/main/CMakeLists.txt": "", "app/a/CMakeLists.txt": "", "app/b/CMakeLists.txt": "",
      "app/a/feature.cpp": '#include "app/b/y.h"\n', "app/b/feature.cpp": "", "app/main/m.cpp": '#include "app/a/feature.h"\n'},
     [], 1, ["feature includes a feature: app/a -> app/b: app/a/feature.cpp includes app/b/y.h"]),
    ("a library in a feature's top folder is on the features' tier, for the services and other features",
     {"app/g/CMakeLists.txt": "", "app/g/page/CMakeLists.txt": "tavonel_feature(g NAMESPACE g SOURCES feature.cpp)\n",
      "app/g/page/feature.cpp": '#include "app/g/m.h"\n', "app/g/m.h": "",
      "app/f/CMakeLists.txt": "", "app/f/feature.cpp": '#include "app/f/rec/r.h"\n',
      "app/f/rec/CMakeLists.txt": "", "app/f/rec/r.h": "", "app/h/CMakeLists.txt": "",
      "app/h/feature.cpp": '#include "app/g/m.h"\n#include "app/f/rec/r.h"\n',
      "app/services/s/CMakeLists.txt": "", "app/services/s/s.cpp": '#include "app/g/m.h"\n'},
     [], 1, ["up from the services to a feature: app/services/s -> app/g: app/services/s/s.cpp includes app/g/m.h",
             "feature includes a feature: app/h -> app/g: app/h/feature.cpp includes app/g/m.h",
             "feature includes a feature: app/h -> app/f/rec: app/h/feature.cpp includes app/f/rec/r.h"]),
    ("a feature includes the libraries of its own top folder",
     {"app/g/CMakeLists.txt": "", "app/g/page/CMakeLists.txt": "tavonel_feature(g NAMESPACE g SOURCES feature.cpp)\n",
      "app/g/page/feature.cpp": '#include "app/g/m.h"\n#include "app/g/ui/w.h"\n', "app/g/m.h": "",
      "app/g/ui/CMakeLists.txt": "", "app/g/ui/w.h": '#include "app/g/m.h"\n',
      "app/f/CMakeLists.txt": "", "app/f/feature.cpp": '#include "app/f/rec/r.h"\n',
      "app/f/rec/CMakeLists.txt": "", "app/f/rec/r.h": ""},
     [], 0, ["no include points up the tiers", "no feature includes another"]),
    ("a folder is a feature by its install or its tavonel_feature, wherever it sits",
     {"app/a/CMakeLists.txt": "", "app/b/x/CMakeLists.txt": "tavonel_feature(x NAMESPACE x SOURCES f.cpp)\n",
      "app/c/CMakeLists.txt": "",
      "app/a/one.cpp": '#include "app/b/x/y.h"\n#include "app/c/z.h"\n', "app/b/x/y.h": "",
      "app/c/z.h": "", "app/c/z.cpp": "void install(host::FeatureHost& host) {}\n",
      "app/b/x/f.cpp": '#include "app/c/z.h"\n'},
     [], 1, ["feature includes a feature: app/b/x -> app/c: app/b/x/f.cpp includes app/c/z.h",
             "up from the models to a feature: app/a -> app/b/x: app/a/one.cpp includes app/b/x/y.h"]),
    ("a feature reaches the frame through the host: including a frame header fails, each include said",
     {"app/main/CMakeLists.txt": "", "app/frame/CMakeLists.txt": "", "app/frame/sound/CMakeLists.txt": "",
      "app/host/CMakeLists.txt": "", "app/rec/CMakeLists.txt": "", "app/play/CMakeLists.txt": "",
      "app/rec/feature.cpp": '#include "app/frame/f.h"\n#include "app/frame/g.h"\n#include "app/host/h.h"\n',
      "app/play/feature.cpp": '#include "app/frame/sound/s.h"\n', "app/main/m.cpp": '#include "app/frame/f.h"\n',
      "app/frame/f.cpp": '#include "app/host/h.h"\n', "app/frame/f.h": "", "app/frame/g.h": "",
      "app/frame/sound/s.h": "", "app/host/h.h": ""},
     [], 1, ["feature includes a frame header: app/rec -> app/frame: app/rec/feature.cpp includes app/frame/f.h",
             "feature includes a frame header: app/rec -> app/frame: app/rec/feature.cpp includes app/frame/g.h",
             "feature includes a frame header: app/play -> app/frame/sound: "
             "app/play/feature.cpp includes app/frame/sound/s.h"]),
    ("the entry and a feature's tests may include the frame",
     {"app/main/CMakeLists.txt": "", "app/frame/CMakeLists.txt": "", "app/rec/CMakeLists.txt": "",
      "app/rec/feature.cpp": '#include "app/host/h.h"\n', "app/rec/tests/rec_test.cpp": '#include "app/frame/f.h"\n',
      "app/main/m.cpp": '#include "app/frame/f.h"\n#include "app/rec/feature.h"\n', "app/frame/f.h": ""},
     [], 0, ["no feature includes a frame header"]),
    ("the services sit between the host and the features",
     {"app/host/CMakeLists.txt": "", "app/services/golive/CMakeLists.txt": "", "app/frame/CMakeLists.txt": "",
      "app/rec/CMakeLists.txt": "", "app/rec/feature.cpp": '#include "app/services/golive/g.h"\n',
      "app/services/golive/g.cpp": '#include "app/host/h.h"\n#include "app/frame/f.h"\n',
      "app/host/h.h": "", "app/frame/f.h": ""},
     [], 1, ["up from the services to the frame: app/services/golive -> app/frame: "
             "app/services/golive/g.cpp includes app/frame/f.h"]),
    ("a service shows one face: the header named like its folder; the rest is its inside",
     {"app/services/rec/CMakeLists.txt": "", "app/services/rec/fuzz/CMakeLists.txt": "",
      "app/services/rec/rec.h": '#include "app/services/golive/golive.h"\n',
      "app/services/rec/pipe.h": '#include "app/services/rec/rec.h"\n',
      "app/services/rec/fuzz/f.cpp": '#include "app/services/rec/pipe.h"\n',
      "app/services/golive/CMakeLists.txt": "", "app/services/golive/golive.h": "",
      "app/services/live/CMakeLists.txt": "", "app/services/live/live.cpp": '#include "app/services/rec/rec.h"\n',
      "app/a/CMakeLists.txt": "", "app/a/feature.cpp": '#include "app/services/rec/rec.h"\n'},
     [], 0, ["no folder includes a service's inside", "no face includes its own service's inside"]),
    ("a face including its own inside fails, below it too",
     {"app/services/rec/CMakeLists.txt": "", "app/services/rec/page/CMakeLists.txt": "",
      "app/services/rec/rec.h": '#include "app/services/rec/pipe.h"\n#include "app/services/rec/page/p.h"\n',
      "app/services/rec/pipe.h": "", "app/services/rec/page/p.h": ""},
     [], 1, ["a face includes its own inside: app/services/rec/rec.h includes app/services/rec/pipe.h",
             "a face includes its own inside: app/services/rec/rec.h includes app/services/rec/page/p.h"]),
    ("a feature or another service including a service's inside fails, as does one with no face",
     {"app/services/rec/CMakeLists.txt": "", "app/services/rec/rec.h": "", "app/services/rec/pipe.h": "",
      "app/services/docks/CMakeLists.txt": "", "app/services/docks/side_dock.h": "",
      "app/services/live/CMakeLists.txt": "", "app/services/live/live.cpp": '#include "app/services/rec/pipe.h"\n',
      "app/a/CMakeLists.txt": "",
      "app/a/feature.cpp": '#include "app/services/rec/rec.h"\n#include "app/services/rec/pipe.h"\n'
                           '#include "app/services/docks/side_dock.h"\n'},
     [], 1, ["a service's inside: app/a -> app/services/rec: app/a/feature.cpp includes app/services/rec/pipe.h "
             "(its face is app/services/rec/rec.h)",
             "a service's inside: app/a -> app/services/docks: app/a/feature.cpp includes "
             "app/services/docks/side_dock.h (it has no face yet, which would be app/services/docks/docks.h)",
             "a service's inside: app/services/live -> app/services/rec: app/services/live/live.cpp includes "
             "app/services/rec/pipe.h (its face is app/services/rec/rec.h)"]),
]


class IncludeGraph(unittest.TestCase):
    def test_cases(self):
        run_graph_cases(self, SCRIPT, CASES, lambda native: ["--root", native])

    def test_a_waiting_services_face_is_only_told(self):
        # No service of the program waits any more, so the script runs here with a made-up one waiting.
        sys.path.insert(0, os.path.dirname(SCRIPT))
        import app_include_graph as graph
        files = {"app/services/sample/CMakeLists.txt": "",
                 "app/services/sample/sample.h": '#include "app/services/sample/inner.h"\n',
                 "app/services/sample/inner.h": "",
                 "app/services/rec/CMakeLists.txt": "",
                 "app/services/rec/rec.h": '#include "app/services/rec/pipe.h"\n', "app/services/rec/pipe.h": ""}
        with tempfile.TemporaryDirectory() as root, \
                mock.patch.object(graph, "FACES_WAITING", {"app/services/sample"}):
            write_tree(root, files)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = graph.main(["--root", root])
        lines = out.getvalue().splitlines()
        self.assertEqual(status, 1, out.getvalue())
        self.assertIn("waiting: a face includes its own inside: app/services/sample/sample.h includes "
                      "app/services/sample/inner.h", lines)
        self.assertIn("a face includes its own inside: app/services/rec/rec.h includes app/services/rec/pipe.h", lines)
        self.assertNotIn("a face includes its own inside: app/services/sample/sample.h includes "
                         "app/services/sample/inner.h", lines)

    def test_unknown_argument_is_refused(self):
        run = subprocess.run([sys.executable, SCRIPT, "--ignore"], capture_output=True, text=True, check=False)
        self.assertEqual(run.returncode, 2)
        self.assertIn("--ignore FOLDER", run.stderr)


if __name__ == "__main__":
    unittest.main()
