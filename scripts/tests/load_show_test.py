#!/usr/bin/env python3
"""The load show reads its figures as the files and the log give them: the engine's ticks per engine
between restarts, an output's gaps with the kill's own set apart, picture against sound, and the moves
of the crawl in a recording (on small files ffmpeg makes here)."""
import importlib.util
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("load_show", os.path.join(HERE, "..", "load_show.py"))
ls = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ls)

FFMPEG, FFPROBE = shutil.which("ffmpeg"), shutil.which("ffprobe")
WALL = 1_800_000_000.0


def stamped(at, text):
    ms = int(round((at % 1) * 1000))
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(int(at))) + ".%03d [info] %s" % (ms, text)


class LogFigures(unittest.TestCase):
    def test_ticks_are_counted_per_engine_against_those_its_clock_called_for(self):
        log = "\n".join([
            stamped(WALL + 0.0, "engine: engine (10 s): 300 ticks, 0 late"),
            stamped(WALL + 10.2, "engine: engine (10 s): 306 ticks, 0 late"),
            stamped(WALL + 12.0, "engine stopped unexpectedly (exit code 137, signal 9)").replace("[info]", "[error]"),
            # The new engine's first line is 8 s after the last of the old one: still another engine.
            stamped(WALL + 18.0, "engine: engine (10 s): 317 ticks, 206 late"),
            stamped(WALL + 28.3, "engine: engine (10 s): 280 ticks, 4 late"),
            stamped(WALL + 38.6, "engine: engine (10 s): 309 ticks, 0 late"),
            stamped(WALL + 9.0, "ui frames (10 s): 300, period p50 33.3, 150 drawn"),  # not wholly in the show
            stamped(WALL + 19.0, "ui frames (10 s): 300, period p50 33.3, 90 drawn"),
            stamped(WALL + 29.0, "ui frames (10 s): 40, period p50 250.0"),
        ])
        f = ls.log_figures(log, WALL, WALL + 40)
        self.assertEqual(f["ticks"], 306 + 280 + 309)
        # The first line of each engine starts its count; the late ticks of the others were due too.
        self.assertEqual(f["expected"], 306 + 280 + 4 + 309)
        self.assertEqual(f["by_log"], round(10.2 * 30 + 20.6 * 30))
        self.assertAlmostEqual(f["window_fps"], (90 + 40) / 20)


@unittest.skipUnless(FFMPEG and FFPROBE, "ffmpeg and ffprobe are needed")
class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def make(self, name, video_filter="null", sound_offset=0.0, seconds=4, picture="testsrc2=size=320x180"):
        path = os.path.join(self.dir, name)
        subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", picture + ":rate=30",
                        "-itsoffset", str(sound_offset), "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", str(seconds), "-vf", video_filter, "-fps_mode", "passthrough",
                        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", path], check=True)
        return path

    @staticmethod
    def figure(line, name):
        m = re.search(name + r" (\d+) ms", line)
        return int(m.group(1)) if m else None

    def test_the_kills_gap_is_set_apart_and_an_output_that_stopped_says_so(self):
        # Pictures from 1.0 s to 1.5 s missing, as when the engine was killed there: 0.967 s to 1.533 s.
        path = self.make("cut.mkv", video_filter="select='not(between(t,1,1.5))'")
        part = ls.Part(path, WALL + 4, FFPROBE)
        self.assertEqual(len(part.video), 4 * 30 - 16)
        line, _ = ls.output_line("recording", [part], 4.0, part.started_wall + 1.0)
        self.assertIn(self.figure(line, "largest gap"), (33, 34))
        self.assertAlmostEqual(self.figure(line, "kill gap"), 567, delta=2)
        line, _ = ls.output_line("recording", [part], 4.0, None)
        self.assertAlmostEqual(self.figure(line, "largest gap"), 567, delta=2)
        # Killed after its file ended: nothing came back.
        line, _ = ls.output_line("stream", [part], 10.0, WALL + 6)
        self.assertIn("not back after the kill", line)

    def test_pictures_an_output_repeated_are_counted(self):
        self.assertEqual(ls.repeated_pictures(FFMPEG, self.make("moving.mkv", seconds=2)), 0)
        # Every picture shown three times: two of each three repeat the one before.
        self.assertEqual(ls.repeated_pictures(FFMPEG, self.make("thirds.mkv", video_filter="fps=10,fps=30", seconds=2)), 40)

    def test_picture_and_sound_apart_is_measured_from_their_times(self):
        together = ls.Part(self.make("together.mkv"), WALL, FFPROBE)
        apart = ls.Part(self.make("apart.mkv", sound_offset=0.3), WALL, FFPROBE)
        self.assertLess(together.picture_sound(), 0.05)
        self.assertAlmostEqual(apart.picture_sound(), 0.3, delta=0.05)

    def test_the_crawls_moves_are_counted_and_the_encoders_noise_is_not(self):
        # Bars across the crawl's strip stand for a tenth of a second at a time, in noise the encoder keeps.
        x, y, w, h = ls.CRAWL_BOX
        path = os.path.join(self.dir, "crawl.mkv")
        subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x0c0f14:size=1920x1080:rate=30",
                        "-f", "lavfi", "-i", "color=c=white:size=%dx%d:rate=30" % (w + 100, h), "-t", "2",
                        "-filter_complex", "[1]drawgrid=w=24:h=%d:t=16:color=0x0c0f14[bars];"
                        "[0][bars]overlay=x='%d+8*floor(t*10)':y=%d:shortest=1,noise=alls=10:allf=t" % (h + 4, x - 50, y),
                        "-c:v", "libx264", "-preset", "ultrafast", path], check=True)
        self.assertEqual(ls.crawl_pictures(FFMPEG, path), 19)


if __name__ == "__main__":
    unittest.main()
