#!/usr/bin/env python3
"""The include graph of the engine's modules, on small trees made for each case."""
import os
import unittest

from script_trees import run_graph_cases

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "include_graph.py")

TIERS = ["--tiers", "core; raster, gles; sources; main"]

# Each case: the tree (path under the engine's src/ -> text), the arguments, the exit status, and lines
# the output must hold.
CASES = [
    ("every include down the tiers or beside",
     {"core/events.h": "", "raster/device.cpp": '#include "core/events.h"\n#include "gles/gpu.h"\n',
      "gles/gpu.h": "", "sources/manager.cpp": '#include "raster/device.h"\n#include "protocol/wire.h"\n',
      "raster/device.h": "", "main/wiring.cpp": '#include "sources/manager.h"\n', "sources/manager.h": ""},
     TIERS, 0,
     ["raster       -> core, gles", "no folder includes one that includes it back", "no include points up the tiers",
      "every module stands on a tier"]),
    ("two modules of one tier including each other",
     {"raster/a.cpp": '#include "gles/b.h"\n', "gles/b.h": '#include "raster/a.h"\n', "raster/a.h": ""},
     TIERS, 1, ["cycle: gles <-> raster"]),
    ("an include up the tiers, each said once with its file",
     {"core/events.cpp": '#include "sources/manager.h"\n', "core/more.cpp": '#include "sources/manager.h"\n',
      "sources/manager.h": "", "raster/kernels.h": '#  include "main/wiring.h"\n', "main/wiring.h": ""},
     TIERS, 1,
     ["up from core to sources: core/events.cpp includes sources/manager.h",
      "up from raster to main: raster/kernels.h includes main/wiring.h"]),
    ("a module on no tier fails until it has its place",
     {"plugins/host.cpp": '#include "core/events.h"\n', "core/events.h": ""},
     TIERS, 1, ["on no tier: plugins (give it its place in the tiers)"]),
    ("tests and fuzzers sit above what they test",
     {"core/events.h": "", "core/tests/events_test.cpp": '#include "main/tests/kit.h"\n',
      "main/tests/kit.h": "", "raster/fuzz/f.cpp": '#include "sources/s.h"\n', "sources/s.h": ""},
     TIERS, 0, ["no include points up the tiers"]),
    ("a file counted with another module",
     {"sources/picture_copy.h": '#include "main/wiring.h"\n', "main/wiring.h": ""},
     TIERS + ["--as", "sources/picture_copy.h=main"], 0, ["no include points up the tiers"]),
    ("the engine's own tiers hold without --tiers",
     {"core/events.h": "", "switcher/composer.cpp": '#include "previews/previews.h"\n', "previews/previews.h": "",
      "audio/audio_out.cpp": '#include "sources/sources.h"\n', "sources/sources.h": '#include "audio/ring.h"\n',
      "audio/ring.h": ""},
     [], 1, ["cycle: audio <-> sources", "up from sources to audio: sources/sources.h includes audio/ring.h"]),
]


class EngineIncludeGraph(unittest.TestCase):
    def test_cases(self):
        run_graph_cases(self, SCRIPT, CASES, lambda src: [src])


if __name__ == "__main__":
    unittest.main()
