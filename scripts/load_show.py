#!/usr/bin/env python3
"""A whole show on a machine it fills, measured from what it leaves behind (scripts/load_show.sh runs this).

Each show runs on a display of its own under openbox, every program of it (the X server and the window
manager too) held to the given cores with taskset: 8 media inputs (files made here by ffmpeg, testsrc2 with
a sine tone, 1080p30), a take every 5 s, Record (With graphics) and Go Live to an RTMP receiver on
127.0.0.1 (ffmpeg listening, writing what it gets to files), and the engine killed (kill -9) halfway. The
show with nothing on air runs first, then the whole show: a graphic with a scrolling text, a clock, a
countdown and a logo, a data graphic reading a CSV file the script rewrites at every take, live captions
and strong background blur on one input.

The program is driven the way it allows without a person: the project and the settings written before it
starts (the project named on its command line), the web remote on 127.0.0.1 (its PIN in those settings)
for the takes and the outputs, and the X server for the clicks on the window. The figures come from the
files (ffprobe's picture and sound times; the graphics counted from the pictures of the crawl in the
recording), from /proc (processor time) and from the screen (a click's answer); only the engine's ticks and
the window's frames are read from the program's log.
"""
import base64
import ctypes
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

FPS = 30
WIDTH, HEIGHT = 1920, 1080
INPUTS = 8
TAKE_EVERY = 5.0
MEDIA_SECONDS = 30
PIN = "246810"
# The crawl's strip on air, moved up from where the scroll item sits by default (y 777.6, 61 px high), so
# the captions at the bottom never cross it: the graphics count reads this strip of the recording.
CRAWL_DY = -600
CRAWL_BOX = (360, 777 + CRAWL_DY + 12, 1200, 36)  # x, y, w, h inside the crawl's dark plate


def log(text):
    print("load_show: " + text, file=sys.stderr, flush=True)


def die(text):
    log(text)
    sys.exit(2)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_list(cores):
    """The CPUs a show is held to: a count takes that many of ours from the last one down, a list is used
    as it is."""
    if re.fullmatch(r"[0-9]+", cores):
        n = int(cores)
        ours = sorted(os.sched_getaffinity(0))
        if n < 1 or n > len(ours):
            die("CORES must be 1 to %d here" % len(ours))
        return ",".join(str(c) for c in ours[-n:])
    if not re.fullmatch(r"[0-9,-]+", cores):
        die("CORES is a count (3) or a CPU list (0-2 or 4,5,6)")
    return cores


# ---- media, logo and documents ----------------------------------------------------------------------

def make_media(folder, ffmpeg):
    folder.mkdir(parents=True, exist_ok=True)
    files = []
    for i in range(INPUTS):
        f = folder / ("camera-%d.mp4" % (i + 1))
        files.append(f)
        if f.exists() and f.stat().st_size > 0:
            continue
        tmp = f.with_suffix(".part.mp4")
        tone = 220 + 110 * i
        subprocess.run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=%dx%d:rate=%d" % (WIDTH, HEIGHT, FPS), "-f", "lavfi", "-i",
                        "sine=frequency=%d:sample_rate=48000" % tone, "-t", str(MEDIA_SECONDS),
                        "-vf", "hue=h=%d" % (i * 45), "-c:v", "libx264", "-preset", "veryfast", "-g", "60",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-ac", "2", str(tmp)],
                       check=True)
        tmp.rename(f)
    return files


def logo_data_url(ffmpeg, folder):
    png = folder / "logo.png"
    if not png.exists():
        subprocess.run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=0x14b8a6@0.9:size=256x256,format=rgba,drawbox=x=48:y=48:w=160:h=160:color=white@1:t=24",
                        "-frames:v", "1", str(png)], check=True)
    return "data:image/png;base64," + base64.b64encode(png.read_bytes()).decode()


def item(kind, name, **members):
    it = {"id": "it-" + name.lower().replace(" ", "-"), "type": kind, "name": name, "hidden": False,
          "locked": False, "slot": None, "duration": 0, "dx": 0, "dy": 0, "scale": 1, "animMs": 450}
    it.update(members)
    return it


def show_graphic(logo):
    x, y, w, h = 288, 777 + CRAWL_DY - 2, 1344, 66
    layers = [
        # An opaque plate under the crawl: the strip of the recording changes only when the text moves.
        item("shape", "Crawl plate", shape="rect", fillMode="solid", color="#0c0f14", opacity=100,
             width=w / WIDTH * 100, height=h / HEIGHT * 100, x=x, y=y, stroke=False),
        item("scroll", "Headlines", dy=CRAWL_DY,
             text="Tavonel load show \u2022 eight cameras, a take every five seconds \u2022 recorded and live",
             direction="left", speed=120, width=70, font="sans", weight="600", fontSize=36, color="#ffffff",
             sepColor="#14b8a6", shadow=False),
        item("clock", "Clock", mode="time", hours="", minutes=5, label="", corner="tr", accent="#14b8a6"),
        item("clock", "Countdown", mode="countdown", hours="", minutes=10, label="On air in", corner="tl",
             accent="#e5484d"),
        item("logo", "Logo", size=8, corner="br", opacity=100, src=logo),
    ]
    return {"id": "g-show", "type": "workspace", "name": "Show", "slot": 1, "duration": 0, "anim": "fade",
            "animMs": 300, "dx": 0, "dy": 0, "scale": 1, "layers": layers}


def data_graphic(template, csv):
    fields = {f["id"]: f.get("default", "") for f in template.get("fields", [])}
    tpl = item("template", "Scores", tplId=template.get("id", ""), tpl=template, fields=fields,
               anim=template.get("anim", "slide"), animMs=template.get("animMs", 500))
    tpl["data"] = {"enabled": True, "kind": "file", "url": "", "path": str(csv), "format": "csv",
                   "refreshSec": 5, "row": 0, "map": {}}
    return {"id": "g-data", "type": "workspace", "name": "Scores", "slot": 2, "duration": 0, "anim": "fade",
            "animMs": 300, "dx": 0, "dy": 0, "scale": 1, "layers": [tpl]}


def write_scores(csv, take):
    text = "name,role\nTake %d,Camera %d on Program\n" % (take, take % INPUTS + 1)
    tmp = csv.with_suffix(".tmp")
    tmp.write_text(text)
    tmp.rename(csv)


def write_show(folder, media, whole, logo, template, csv, rtmp_port, remote_port, recordings):
    inputs = []
    for i, f in enumerate(media):
        rec = {"id": "cam%d" % (i + 1), "kind": "url", "file": True, "url": str(f), "name": "Camera %d" % (i + 1),
               "loop": True}
        if whole and i == 2:
            rec["bgfx"] = {"blur": "strong", "touch": 0}
        inputs.append(rec)
    setup = {"inputs": inputs, "programIndex": 0, "previewIndex": 1, "graphics": [],
             "session": {"gfx": [], "previewGfx": None}}
    if whole:
        setup["graphics"] = [show_graphic(logo), data_graphic(template, csv)]
        setup["session"]["gfx"] = ["g-show", "g-data"]
    project = folder / "work" / "Load show.tvn"
    project.parent.mkdir(parents=True, exist_ok=True)
    project.write_text(json.dumps({"format": "quillharbour-project", "version": 1, "app": "3.0.2",
                                   "savedAt": time.strftime("%Y-%m-%dT%H:%M:%S"), "setup": setup}, indent=1))
    settings = {
        "language": "en",
        "webRemote": {"enabled": True, "pin": PIN, "port": remote_port},
        "record": {"folder": str(recordings)},
        "recording": {"clean": False},
        "destinations": [{"id": "local", "name": "Local RTMP", "platform": "custom",
                          "server": "rtmp://127.0.0.1:%d/live" % rtmp_port, "key": "show"}],
        "captions": {"enabled": whole, "landscape": whole},
        # The operator ran the system check once and kept 1080p30: the first start does not run it again.
        "tours": {"index": True},  # and skipped the main window's tour
        "systemCheck": {"at": time.strftime("%Y-%m-%dT%H:%M:%S"), "tier": "mid", "size": "1080p",
                        "encoder": "libx264", "maxHeight": 1080},
    }
    data = folder / "data"
    data.mkdir(parents=True, exist_ok=True)
    (data / "settings.json").write_text(json.dumps(settings, indent=1))
    return project, data


# ---- the web remote ---------------------------------------------------------------------------------

class Remote:
    def __init__(self, port):
        self.port = port
        self.cookie = ""

    def _exchange(self, request, timeout=10):
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(request.encode())
            chunks = []
            while True:
                b = s.recv(65536)
                if not b:
                    break
                chunks.append(b)
        return b"".join(chunks).decode(errors="replace")

    def login(self):
        body = json.dumps({"pin": PIN})
        answer = self._exchange("POST /api/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
        m = re.search(r"Set-Cookie: (pdr=[^;\r\n]*)", answer)
        self.cookie = m.group(1) if m else ""
        return bool(self.cookie)

    def call(self, query):
        answer = self._exchange("GET /api?%s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nCookie: %s\r\n\r\n"
                                % (query, self.cookie))
        return answer.split("\r\n\r\n", 1)[-1]


# ---- the screen -------------------------------------------------------------------------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """A connection of our own to the show's X server: reads small parts of the screen and clicks."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_ulong]
        self.t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x.XDefaultRootWindow(self.d)

    def grab(self, x, y, w, h):
        img = self.x.XGetImage(self.d, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            return b""
        im = img.contents
        data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        self.x.XFree(im.data)
        self.x.XFree(img)
        return data

    def click(self, x, y):
        self.t.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.t.XTestFakeButtonEvent(self.d, 1, 1, 0)
        self.t.XTestFakeButtonEvent(self.d, 1, 0, 0)
        self.x.XFlush(self.d)


def window_size(display):
    out = subprocess.run(["xdotool", "search", "--name", r"^Tavonel [0-9.]+$", "getwindowgeometry"], capture_output=True,
                         text=True, env=dict(os.environ, DISPLAY=display)).stdout
    m = re.search(r"Geometry: (\d+)x(\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else None


# ---- /proc ------------------------------------------------------------------------------------------

TICK = os.sysconf("SC_CLK_TCK")


def stat_of(path):
    try:
        s = Path(path).read_text()
    except OSError:
        return None
    close = s.rfind(")")
    f = s[close + 2:].split()
    return {"comm": s[s.find("(") + 1:close], "ppid": int(f[1]), "cpu": int(f[11]) + int(f[12]),
            "nice": int(f[16])}


def cmdline_of(pid):
    try:
        return Path("/proc/%d/cmdline" % pid).read_bytes().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


class CpuSampler(threading.Thread):
    """Processor time of the program's processes by part, from /proc, sampled twice a second so the
    processes that end meanwhile (the killed engine, finished encoders) still count."""

    def __init__(self, root_pid, cpus=None, others=()):
        super().__init__(daemon=True)
        self.root = root_pid
        self.first, self.last, self.kind = {}, {}, {}
        # The renderer's time by process: its own, and its browser's by the browser's process types.
        self.detail = {}
        # Every thread of the program's processes and of the others the show started (the X server, the
        # window manager), looked at with each sample: any found allowed outside the show's CPUs.
        self.cpus = set(cpus or ())
        self.others = list(others)
        self.strays = {}
        self.threads_seen = set()
        self.stop = threading.Event()
        self.started = self.ended = 0.0
        self.counting = False
        self.lock = threading.Lock()

    def tree(self):
        kids = {}
        for e in os.listdir("/proc"):
            if e.isdigit():
                st = stat_of("/proc/%s/stat" % e)
                if st:
                    kids.setdefault(st["ppid"], []).append((int(e), st))
        out, todo = [], [(self.root, stat_of("/proc/%d/stat" % self.root), "tavonel")]
        while todo:
            pid, st, part = todo.pop()
            if not st:
                continue
            if st["comm"] == "tavonel-engine":
                part = "engine"
            elif st["comm"] == "tavonel-gfx":
                part = "renderer"
            mine = "encoders" if st["comm"] == "ffmpeg" and "libx264" in cmdline_of(pid) else part
            out.append((pid, st, mine))
            for c, cst in kids.get(pid, []):
                todo.append((c, cst, part))
        return out

    def sample(self, baseline=False):
        seen = []
        tree = self.tree()
        if self.cpus:
            self.check_threads([(pid, st) for pid, st, _ in tree] +
                               [(pid, stat_of("/proc/%d/stat" % pid)) for pid in self.others])
        for pid, st, part in tree:
            seen.append((str(pid), st["cpu"], part))
            if part == "renderer":
                self.detail[str(pid)] = renderer_process(st["comm"], cmdline_of(pid))
            if part != "engine" or st["comm"] != "tavonel-engine":
                continue
            # The engine's own encode threads (the encoder's threads take their creator's name) count
            # as the encoders', and come off the engine's.
            try:
                tasks = os.listdir("/proc/%d/task" % pid)
            except OSError:
                tasks = []
            for t in tasks:
                tst = stat_of("/proc/%d/task/%s/stat" % (pid, t))
                if tst and tst["comm"].startswith("encode"):
                    seen.append(("%d/%s" % (pid, t), tst["cpu"], "encoders"))
                    seen.append(("%d/%s-" % (pid, t), -tst["cpu"], "engine"))
        with self.lock:
            for key, cpu, kind in seen:
                if self.counting:
                    if baseline:
                        self.first[key] = cpu
                    elif key not in self.first:
                        self.first[key] = 0  # born during the show: all its time is the show's
                self.last[key] = cpu
                self.kind[key] = kind

    def check_threads(self, processes):
        for pid, st in processes:
            if not st:
                continue
            try:
                tasks = os.listdir("/proc/%d/task" % pid)
            except OSError:
                continue
            for t in tasks:
                allowed = allowed_cpus("/proc/%d/task/%s/status" % (pid, t))
                if allowed is None:
                    continue
                self.threads_seen.add((pid, t))
                if allowed - self.cpus:
                    tst = stat_of("/proc/%d/task/%s/stat" % (pid, t))
                    what = "%s %d/%s %s" % (st["comm"], pid, t, tst["comm"] if tst else "?")
                    self.strays[what] = cpu_text(allowed)

    def strays_line(self):
        """The threads found allowed outside the show's CPUs, or that none was."""
        head = "threads outside CPUs %s: " % cpu_text(self.cpus)
        if not self.strays:
            return head + "none (%d threads looked at)" % len(self.threads_seen)
        items = sorted(self.strays.items())
        text = ", ".join("%s on %s" % kv for kv in items[:20])
        return head + "%d: %s%s" % (len(items), text, ", ..." if len(items) > 20 else "")

    def begin(self):
        with self.lock:
            self.first = {}
            self.counting = True
            self.started = time.monotonic()
        self.sample(baseline=True)

    def end(self):
        self.sample()
        with self.lock:
            self.counting = False
            self.ended = time.monotonic()

    def run(self):
        while not self.stop.wait(0.5):
            try:
                self.sample()
            except OSError:
                pass

    def levels(self):
        """The niceness of each part's threads as they stand: the order of who gives way in effect."""
        found = {}
        for pid, st, part in self.tree():
            try:
                tasks = os.listdir("/proc/%d/task" % pid)
            except OSError:
                continue
            for t in tasks:
                tst = stat_of("/proc/%d/task/%s/stat" % (pid, t))
                if not tst:
                    continue
                name = part
                if pid == self.root and t == str(pid):
                    name = "window"
                elif st["comm"] == "chromium":
                    name = "browser"
                elif part == "engine" and tst["comm"].startswith("encode"):
                    name = "encoders"
                found.setdefault(name, set()).add(tst["nice"])
        def span(name):
            v = sorted(found.get(name, ()))
            return "-" if not v else str(v[0]) if v[0] == v[-1] else "%d..%d" % (v[0], v[-1])
        return "levels (niceness): engine %s, encoders %s, renderer %s, browser %s, window %s, tavonel's other threads %s" % (
            span("engine"), span("encoders"), span("renderer"), span("browser"), span("window"), span("tavonel"))

    def shares(self):
        """Per part, the share of one processor over the counted time, in per cent."""
        span = max(self.ended - self.started, 1e-3)
        total = {"tavonel": 0, "engine": 0, "renderer": 0, "encoders": 0}
        with self.lock:
            for key, first in self.first.items():
                total[self.kind[key]] += self.last.get(key, first) - first
        return {k: v / TICK / span * 100 for k, v in total.items()}

    def renderer_shares(self):
        """The renderer's share split by its processes, in per cent of one processor."""
        span = max(self.ended - self.started, 1e-3)
        total = dict.fromkeys(RENDERER_PROCESSES, 0)
        with self.lock:
            for key, first in self.first.items():
                if self.kind[key] == "renderer":
                    total[self.detail.get(key, "helpers")] += self.last.get(key, first) - first
        return {k: v / TICK / span * 100 for k, v in total.items()}


RENDERER_PROCESSES = ("tavonel-gfx", "browser", "gpu", "pages", "helpers")


def renderer_process(comm, cmdline):
    """Which of the renderer's processes this is: its own, or the browser's main, GPU, page or other
    helper process by the browser's own process type."""
    if comm == "tavonel-gfx":
        return "tavonel-gfx"
    m = re.search(r"--type=([a-z-]+)", cmdline)
    kind = m.group(1) if m else ""
    return {"": "browser", "gpu-process": "gpu", "renderer": "pages"}.get(kind, "helpers")


def allowed_cpus(status_path):
    """The CPUs a thread may run on, from its status file (None when it has gone)."""
    try:
        text = Path(status_path).read_text()
    except OSError:
        return None
    m = re.search(r"^Cpus_allowed_list:\s*(\S+)", text, re.M)
    return set(expand(m.group(1))) if m else None


def cpu_text(cpus):
    """A set of CPUs as a list of spans (0-2,5)."""
    spans, run = [], []
    for c in sorted(cpus):
        if run and c == run[-1] + 1:
            run.append(c)
            continue
        if run:
            spans.append(run)
        run = [c]
    if run:
        spans.append(run)
    return ",".join(str(r[0]) if len(r) == 1 else "%d-%d" % (r[0], r[-1]) for r in spans)


# ---- the files --------------------------------------------------------------------------------------

def probe_packets(ffprobe, path, stream):
    out = subprocess.run([ffprobe, "-v", "error", "-select_streams", stream, "-show_entries",
                          "packet=pts_time,duration_time", "-of", "csv=p=0", str(path)],
                         capture_output=True, text=True).stdout
    times = []
    for line in out.splitlines():
        parts = line.split(",")
        try:
            pts = float(parts[0])
        except (ValueError, IndexError):
            continue
        try:
            dur = float(parts[1])
        except (ValueError, IndexError):
            dur = 0.0
        times.append((pts, dur))
    times.sort()
    return times


def probe_duration(ffprobe, path):
    out = subprocess.run([ffprobe, "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", str(path)],
                         capture_output=True, text=True).stdout.strip()
    try:
        return float(out)
    except ValueError:
        return 0.0


def crawl_pictures(ffmpeg, path):
    """How many times the crawl moved in the recording: the strip of each picture against the one before
    it. A move of the text changes the strip by 60 or more (of 255) on average, the encoder's noise by a
    few at most."""
    x, y, w, h = CRAWL_BOX
    r = subprocess.run([ffmpeg, "-v", "error", "-i", str(path), "-an", "-vf",
                        "crop=%d:%d:%d:%d,format=gray,tblend=all_mode=difference,signalstats,"
                        "metadata=print:key=lavfi.signalstats.YAVG:file=-" % (w, h, x, y), "-f", "null", "-"],
                       capture_output=True, text=True)
    moves = 0
    for line in r.stdout.splitlines():
        if "YAVG=" in line and float(line.split("=", 1)[1]) > 12:
            moves += 1
    return moves


def repeated_pictures(ffmpeg, path):
    """Pictures the same as the one before them, as far as the eye goes: what an output that gave way in
    quality repeated (the show's own pictures all move). An encoder that is handed a picture again codes
    only its noise, a few steps of 255 at most; the testsrc2 pictures of the show move by far more."""
    r = subprocess.run([ffmpeg, "-v", "error", "-i", str(path), "-an", "-vf",
                        "scale=480:270,format=gray,tblend=all_mode=difference,signalstats,"
                        "metadata=print:key=lavfi.signalstats.YMAX:file=-", "-f", "null", "-"],
                       capture_output=True, text=True)
    return sum(1 for line in r.stdout.splitlines() if "YMAX=" in line and float(line.split("=", 1)[1]) <= 40)


class Part:
    def __init__(self, path, ended_wall, ffprobe):
        self.path = path
        self.video = probe_packets(ffprobe, path, "v:0")
        self.audio = probe_packets(ffprobe, path, "a:0")
        self.duration = probe_duration(ffprobe, path)
        self.ended_wall = ended_wall
        self.started_wall = ended_wall - self.duration

    def gaps(self):
        """(wall time of the picture before, gap in seconds) between pictures one after the other."""
        out = []
        for (a, _), (b, _) in zip(self.video, self.video[1:]):
            out.append((self.started_wall + a - (self.video[0][0] if self.video else 0), b - a))
        return out

    def picture_sound(self, ends=True):
        """How far picture and sound are apart at the file's start, and at its end unless `ends` is off."""
        if not self.video or not self.audio:
            return None
        v0, v1 = self.video[0][0], self.video[-1][0] + (self.video[-1][1] or 1 / FPS)
        a0, a1 = self.audio[0][0], self.audio[-1][0] + self.audio[-1][1]
        return max(abs(v0 - a0), abs(v1 - a1) if ends else 0)


def output_line(name, parts, show_seconds, kill_wall, repeated=None):
    """One output's figures from its files. The largest gap over 200 ms that begins within a few seconds
    of the kill is the kill's own; the largest of the others is what the line gives as "largest gap"."""
    if not parts:
        return "output %s: show %.1f s, no file" % (name, show_seconds), None
    file_s = sum(p.duration for p in parts)
    pictures = sum(len(p.video) for p in parts)
    gaps = []
    for p in parts:
        gaps += p.gaps()
    for a, b in zip(parts, parts[1:]):
        gaps.append((a.ended_wall, max(0.0, b.started_wall - a.ended_wall)))
    near = [(g, i) for i, (t, g) in enumerate(gaps) if kill_wall is not None and kill_wall - 2 <= t <= kill_wall + 10]
    kill = max(near, default=None)
    if kill and kill[0] <= 0.2:
        kill = None
    outside = [g for i, (_, g) in enumerate(gaps) if not kill or i != kill[1]]
    # A file the kill ended stops where the killed encoder's last packets did, sound and picture cut at
    # their own places: that end is the kill's, not how far the two drift apart, and is given apart.
    cut = [p for p in parts[:-1] if kill_wall is not None and kill_wall - 2 <= p.ended_wall <= kill_wall + 10]
    sync = [d for d in (p.picture_sound(p not in cut) for p in parts) if d is not None]
    cut_apart = [d for d in (p.picture_sound() for p in cut) if d is not None]
    line = "output %s: show %.1f s, file %.1f s, pictures %d, largest gap %.0f ms, picture-sound %s ms" % (
        name, show_seconds, file_s, pictures, max(outside, default=0) * 1000,
        "%.0f" % (max(sync) * 1000) if sync else "(no sound)")
    if kill_wall is not None:
        last_end = max(p.ended_wall for p in parts)
        if last_end < kill_wall + 2:
            line += ", not back after the kill"
        elif kill:
            line += ", kill gap %.0f ms" % (kill[0] * 1000)
        else:
            line += ", back after the kill with no gap in its times"
    if cut_apart:
        line += ", cut by the kill %.0f ms apart" % (max(cut_apart) * 1000)
    if repeated is not None:
        line += ", %d pictures repeated" % repeated
    if len(parts) > 1:
        line += ", %d files" % len(parts)
    return line, parts


# ---- the log ----------------------------------------------------------------------------------------

STAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+) ")


def wall_of(line):
    m = STAMP.match(line)
    if not m:
        return None
    return time.mktime(time.strptime(m.group(1)[:19], "%Y-%m-%d %H:%M:%S")) + float("0" + m.group(1)[19:])


def log_figures(log_text, start_wall, end_wall):
    """The engine's ticks against the time they took, and the window's drawn frames a second, from the
    program's ten-second lines. The engine counts its ticks over windows of ten of its seconds, each
    second ending at the first tick past it, so the lines of one engine are a little more than 10 s
    apart: a run of lines gives the ticks after its first line and the time from its first to its last."""
    engine_lines, stops, drawn, frames_windows, gfx_new, gfx_windows = [], [], 0, 0, 0, 0
    for line in log_text.splitlines():
        t = wall_of(line)
        if t is None or t < start_wall or t > end_wall + 1:
            continue
        if "engine stopped unexpectedly" in line:
            stops.append(t)
        m = re.search(r"\[info\] engine: engine \(10 s\): (\d+) ticks, (\d+) late", line)
        if m:
            engine_lines.append((t, int(m.group(1)), int(m.group(2))))
        if t < start_wall + 10:
            continue  # the other counts: only the ten-second windows wholly inside the show
        m = re.search(r"\[info\] ui frames \(10 s\): (\d+),.*?(?:, (\d+) drawn)?$", line)
        if m:
            drawn += int(m.group(2) or m.group(1))
            frames_windows += 1
        m = re.search(r"graphics pacing \(10 s\): (\d+) new", line)
        if m:
            gfx_new += int(m.group(1))
            gfx_windows += 1
    ticks, due, by_log = 0, 0, 0.0
    runs, run = [], []
    for t, n, late in engine_lines:
        if run and any(run[-1][0] <= s <= t for s in stops):  # the next lines are a new engine's
            runs.append(run)
            run = []
        run.append((t, n, late))
    runs.append(run)
    for run in runs:
        if len(run) >= 2:
            ticks += sum(n for _, n, _ in run[1:])
            # Due: every tick the engine ran, and every one it left out or ran late, by its own clock (a late
            # tick it ran counts twice, against it). The lines' own times are when the program got them:
            # a line held up behind a busy program moves that figure by a few ticks either way.
            due += sum(n + late for _, n, late in run[1:])
            by_log += (run[-1][0] - run[0][0]) * FPS
    return {"ticks": ticks, "expected": due, "by_log": round(by_log),
            "window_fps": drawn / (frames_windows * 10) if frames_windows else None,
            "gfx_log": gfx_new / (gfx_windows * 10) if gfx_windows else None}


# ---- one show ---------------------------------------------------------------------------------------

class Show:
    def __init__(self, args, whole, folder):
        self.a = args
        self.whole = whole
        self.folder = folder
        self.procs = []
        self.stream_parts = []  # (path, wall time it ended)
        self.stopping = threading.Event()
        self.clicks = []
        self.closed_after = None  # seconds from SIGTERM to the program's end; -1: not within 30 s

    def start(self, argv, env=None, pinned=True, **kw):
        full = (["taskset", "-c", self.a.cpus] if pinned else []) + argv
        p = subprocess.Popen(full, env=env, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def start_display(self):
        """An X server on a display number it found free itself and names once it is ready: a number picked
        here first could be taken by another show starting at the same moment, whose server this show's
        programs would then use."""
        r, w = os.pipe()
        try:
            self.start(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten",
                        "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(w,))
        finally:
            os.close(w)
        number = b""
        with os.fdopen(r, "rb", buffering=0) as ready:
            end = time.monotonic() + 30
            while not number.endswith(b"\n") and select.select([ready], [], [], max(0, end - time.monotonic()))[0]:
                got = ready.read(16)
                if not got:
                    break  # the server ended
                number += got
        number = number.strip()
        if not number.isdigit():
            die("the X server did not start")
        return ":" + number.decode()

    def receiver(self, port, out_folder):
        out_folder.mkdir(parents=True, exist_ok=True)
        n = 0
        while not self.stopping.is_set():
            n += 1
            path = out_folder / ("stream-%d.flv" % n)
            p = subprocess.Popen([self.a.ffmpeg, "-v", "error", "-y", "-listen", "1", "-f", "flv", "-i",
                                  "rtmp://127.0.0.1:%d/live/show" % port, "-c", "copy", "-f", "flv", str(path)],
                                 stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            self.receiver_proc, self.receiver_path = p, path
            p.wait()
            if path.exists() and path.stat().st_size > 0:
                self.stream_parts.append((path, time.time()))

    def wait_log(self, text, timeout, count=1):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.log_text().count(text) >= count:
                return True
            if self.program.poll() is not None:
                return False
            time.sleep(0.2)
        return False

    def log_text(self):
        try:
            return (self.data / "logs" / "tavonel.log").read_text(errors="replace")
        except OSError:
            return ""

    def engine_pid(self):
        for e in os.listdir("/proc"):
            if e.isdigit():
                st = stat_of("/proc/%s/stat" % e)
                if st and st["ppid"] == self.program.pid and st["comm"] == "tavonel-engine":
                    return int(e)
        return None

    def measure_click(self, screen, take, card=None, what=None):
        """Clicks the card of the input the next take puts on Preview (or card `card`, one of an input
        neither on Program nor on Preview) and waits for the Preview label to change: how long the window
        takes to answer a click."""
        if not self.layout:
            return
        cards, label = self.layout
        x, y = cards[(take + 1) % INPUTS if card is None else card % INPUTS]
        what = what or "after take %d" % take
        region = label
        before = screen.grab(*region)
        t0 = time.monotonic()
        screen.click(x, y)
        while time.monotonic() - t0 < 3:
            if screen.grab(*region) != before:
                self.clicks.append(time.monotonic() - t0)
                log("  click %s answered in %.0f ms" % (what, self.clicks[-1] * 1000))
                return
            time.sleep(0.002)
        self.clicks.append(None)
        log("  click %s not answered in 3 s" % what)

    def restart_click(self, screen, take, due):
        """The next of the clicks due while the engine restarts, each on a card of its own."""
        due.pop(0)
        k = 2 - len(due)
        self.measure_click(screen, take, take + 2 + k, "%d while the engine restarts" % (k + 1))

    def find_layout(self, screen, size):
        """The input cards and the Preview label of the operator's window, as the main window lays them
        out for 8 inputs at 1920 x 1080 under openbox (five cards a row): measured from a screenshot."""
        if size is None or size[0] != WIDTH:
            log("the window is %s: the clicks are left out" % ("not found" if size is None else "%dx%d" % size))
            return None
        cards = [(116 + 260 * (i % 5), 765 if i < 5 else 910) for i in range(INPUTS)]
        label = (78, 574, 240, 22)
        return cards, label

    def run(self):
        a, f = self.a, self.folder
        f.mkdir(parents=True, exist_ok=True)
        rtmp_port, remote_port = free_port(), free_port()
        recordings = f / "recordings"
        recordings.mkdir(parents=True, exist_ok=True)
        csv = f / "scores.csv"
        write_scores(csv, 0)
        project, self.data = write_show(f, a.media, self.whole, a.logo, a.template, csv, rtmp_port, remote_port,
                                        recordings)
        home = f / "home"
        run_dir = f / "run"
        for d in (home, run_dir):
            d.mkdir(parents=True, exist_ok=True)
        os.chmod(run_dir, 0o700)
        display = self.start_display()
        base_env = {k: v for k, v in os.environ.items() if not k.startswith("TAVONEL_")}
        env = dict(base_env, DISPLAY=display, HOME=str(home), XDG_RUNTIME_DIR=str(run_dir),
                   TAVONEL_DATA_DIR=str(self.data))
        self.start(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        threading.Thread(target=self.receiver, args=(rtmp_port, f / "received"), daemon=True).start()
        out = open(f / "program-output.txt", "wb")
        self.program = self.start([str(a.program), str(project)], env=env, cwd=str(project.parent), stdout=out,
                                  stderr=subprocess.STDOUT)
        try:
            lines = self.drive(display, remote_port, csv, recordings)
        finally:
            self.finish()
        if self.closed_after is not None:
            lines.append("close: the program ended %.1f s after SIGTERM" % self.closed_after
                         if self.closed_after >= 0 else "close: the program had not ended 30 s after SIGTERM")
        return lines

    def drive(self, display, remote_port, csv, recordings):
        a = self.a
        if not self.wait_log("[info] web remote: on port %d\n" % remote_port, 90):
            raise RuntimeError("the program did not start its web remote; see " + str(self.data / "logs"))
        # Warmed up: the engine has ticked ten seconds (its first count) and the renderer is up.
        if not self.wait_log("[info] engine: engine (10 s): ", 120):
            raise RuntimeError("the engine did not report its ticks")
        if self.whole and not self.wait_log("[info] graphics host ready", 60):
            log("the renderer is not ready; the show goes on without it")
        screen = Screen(display)
        self.layout = self.find_layout(screen, window_size(display))
        remote = Remote(remote_port)
        if not remote.login():
            raise RuntimeError("the web remote refused the PIN")
        sampler = CpuSampler(self.program.pid, expand(a.cpus), [p.pid for p in self.procs if p is not self.program])
        sampler.start()
        for fn in ("StartRecording", "StartStreaming"):
            answer = remote.call("Function=" + fn)
            if '"accepted":true' not in answer and '"changed":true' not in answer:
                log("%s: %s" % (fn, answer.strip()))
        start_wall, start = time.time(), time.monotonic()
        sampler.begin()
        kill_wall = None
        # Clicks while the engine restarts, after the kill: on cards of inputs on neither Program nor
        # Preview (Program is the last take's, Preview the one before it).
        restart_clicks = []
        take = 0
        next_take = start + TAKE_EVERY
        kill_at = start + a.seconds / 2
        shot_at = start + a.seconds / 3
        while time.monotonic() < start + a.seconds:
            now = time.monotonic()
            if shot_at and now >= shot_at:
                # What the operator sees a third into the show, kept beside the files.
                shot_at = None
                self.levels = sampler.levels()
                subprocess.run([a.ffmpeg, "-v", "error", "-y", "-f", "x11grab", "-video_size",
                                "%dx%d" % (WIDTH, HEIGHT), "-i", display, "-frames:v", "1",
                                str(self.folder / "screen.png")])
            if kill_wall is None and now >= kill_at:
                pid = self.engine_pid()
                if pid:
                    os.kill(pid, signal.SIGKILL)
                    kill_wall = time.time()
                    restart_clicks = [now + 0.5, now + 1.5, now + 3.0]
            if restart_clicks and now >= restart_clicks[0] and now < next_take:
                self.restart_click(screen, take, restart_clicks)
                continue
            if now >= next_take:
                take += 1
                nxt = take % INPUTS + 1
                remote.call("Function=PreviewInput&Input=%d" % nxt)
                remote.call("Function=Take")
                if self.whole:
                    write_scores(csv, take)
                next_take += TAKE_EVERY
                # Half way to the next take the window is asked to answer a click.
                mid = now + TAKE_EVERY / 2
                while time.monotonic() < mid and time.monotonic() < start + a.seconds:
                    if restart_clicks and time.monotonic() >= restart_clicks[0]:
                        self.restart_click(screen, take, restart_clicks)
                        continue
                    time.sleep(0.05)
                if time.monotonic() < start + a.seconds:
                    self.measure_click(screen, take)
                continue
            time.sleep(0.02)
        for fn in ("StopRecording", "StopStreaming"):
            # After an engine restart the remote may need a moment before the outputs take a stop.
            for _ in range(20):
                answer = remote.call("Function=" + fn)
                if '"changed":true' in answer or '"changed":false' in answer:
                    break
                time.sleep(0.5)
        end_wall = time.time()
        sampler.end()
        sampler.stop.set()
        show_seconds = end_wall - start_wall
        # The recording is finished once it is saved or joined (or it said it stopped).
        end = time.monotonic() + 60
        while time.monotonic() < end:
            text = self.log_text()
            if re.search(r"recording saved: |part\(s\) joined into |The recording stopped|Recording failed", text):
                break
            time.sleep(0.5)
        # The receiver's file is whole once the stream has closed and its ffmpeg has ended.
        end = time.monotonic() + 20
        while time.monotonic() < end and self.receiving():
            time.sleep(0.2)
        log_text = self.log_text()
        self.finish()
        return self.figures(log_text, recordings, start_wall, end_wall, show_seconds, kill_wall, sampler)

    def receiving(self):
        p, path = getattr(self, "receiver_proc", None), getattr(self, "receiver_path", None)
        return p is not None and p.poll() is None and path is not None and path.exists() and path.stat().st_size > 0

    def figures(self, log_text, recordings, start_wall, end_wall, show_seconds, kill_wall, sampler):
        a = self.a
        lines = []
        saved = re.findall(r"(?:recording saved: |part\(s\) joined into )(.+?) \(\d", log_text)
        rec_files = [Path(p) for p in saved if Path(p).exists()]
        if not rec_files:
            rec_files = sorted((p for p in recordings.rglob("*") if p.suffix.lower() in (".mkv", ".mp4", ".mov", ".flv", ".ts")),
                               key=lambda p: p.stat().st_mtime)
        rec_parts = [Part(p, p.stat().st_mtime, a.ffprobe) for p in rec_files]
        line, _ = output_line("recording", rec_parts, show_seconds, kill_wall,
                              sum(repeated_pictures(a.ffmpeg, p.path) for p in rec_parts))
        lines.append(line)
        stream_parts = [Part(p, t, a.ffprobe) for p, t in self.stream_parts]
        line, _ = output_line("stream", stream_parts, show_seconds, kill_wall,
                              sum(repeated_pictures(a.ffmpeg, p.path) for p in stream_parts))
        lines.append(line)
        lf = log_figures(log_text, start_wall, end_wall)
        gfx = "-"
        if self.whole and rec_parts:
            new = sum(crawl_pictures(a.ffmpeg, p.path) for p in rec_parts)
            seconds = sum(p.duration for p in rec_parts)
            gfx = "%.1f" % (new / seconds) if seconds > 0 else "-"
        if self.whole and lf["gfx_log"] is not None:
            gfx += " (log %.1f)" % lf["gfx_log"]
        cpu = sampler.shares()
        window = "%.1f" % lf["window_fps"] if lf["window_fps"] is not None else "-"
        lines.append("program: ticks %d of %d (%d by the log's times), graphics new %s a second, window frames %s "
                     "a second, cpu tavonel/engine/renderer/encoders %.0f/%.0f/%.0f/%.0f %%" % (
                         lf["ticks"], lf["expected"], lf["by_log"], gfx, window, cpu["tavonel"], cpu["engine"], cpu["renderer"],
                         cpu["encoders"]))
        rs = sampler.renderer_shares()
        lines.append("renderer: " + ", ".join("%s %.0f" % (k, rs[k]) for k in RENDERER_PROCESSES) + " %")
        if getattr(self, "levels", None):
            lines.append(self.levels)
        lines.append(sampler.strays_line())
        answered = sorted(c for c in self.clicks if c is not None)
        if self.clicks:
            lines.append("window: %d of %d clicks answered, median %s ms, slowest %s ms" % (
                len(answered), len(self.clicks),
                "%.0f" % (answered[len(answered) // 2] * 1000) if answered else "-",
                "%.0f" % (answered[-1] * 1000) if answered else "-"))
        return lines

    def finish(self):
        self.stopping.set()
        prog = getattr(self, "program", None)
        if prog and prog.poll() is None:
            sent = time.monotonic()
            prog.terminate()
            try:
                prog.wait(30)
                self.closed_after = time.monotonic() - sent
            except subprocess.TimeoutExpired:
                self.closed_after = -1
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except OSError:
                    pass
                p.wait()
        r = getattr(self, "receiver_proc", None)
        if r and r.poll() is None:
            r.send_signal(signal.SIGINT)
            try:
                r.wait(10)
            except subprocess.TimeoutExpired:
                r.kill()
        self.procs = []


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.split("\n\n")[0])
        print("usage: load_show.py CORES [SECONDS]")
        sys.exit(0 if len(sys.argv) > 1 else 2)

    class Args:
        pass

    a = Args()
    a.cpus = cpu_list(sys.argv[1])
    a.seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    if a.seconds < 20:
        die("SECONDS must be at least 20 (four takes and the kill)")
    root = Path(__file__).resolve().parent.parent
    build = Path(os.environ.get("TAVONEL_BUILD_DIR", root / "native" / "build" / "linux"))
    a.program = build / "bin" / "tavonel"
    if not os.access(a.program, os.X_OK):
        die("no program at %s (build it first)" % a.program)
    for tool in ("ffmpeg", "ffprobe", "Xvfb", "openbox", "taskset", "xdotool"):
        if not shutil.which(tool):
            die("%s is needed (apt-get install it)" % tool)
    a.ffmpeg, a.ffprobe = shutil.which("ffmpeg"), shutil.which("ffprobe")
    cache = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache")) / "tavonel-load-show"
    log("media in %s" % cache)
    a.media = make_media(cache / ("media-%dp%d-%ds" % (HEIGHT, FPS, MEDIA_SECONDS)), a.ffmpeg)
    a.logo = logo_data_url(a.ffmpeg, cache)
    a.template = json.loads((build / "bin" / "assets" / "templates" / "lower-third.json").read_text())
    # The recordings of a run are a quarter of a gigabyte: only the last run's are kept, to look at.
    work = cache / "last-run"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    log("shows in %s, held to CPUs %s, %.0f s each" % (work, a.cpus, a.seconds))
    results = []
    for whole, name in ((False, "nothing on air"), (True, "the whole show")):
        log("%s: starting" % name)
        try:
            lines = Show(a, whole, work / ("whole" if whole else "plain")).run()
        except RuntimeError as e:
            lines = ["failed: %s" % e]
        results.append((name, lines))
        for line in lines:
            log("  " + line)
    load = open("/proc/loadavg").read().split()[:3]
    print("load show on CPUs %s (%d cores), %.0f s a show, machine load %s" % (
        a.cpus, len(expand(a.cpus)), a.seconds, " ".join(load)))
    for name, lines in results:
        print("%s:" % name)
        for line in lines:
            print("  " + line)
    print("files: %s" % work)


def expand(cpus):
    out = []
    for span in cpus.split(","):
        lo, _, hi = span.partition("-")
        out += list(range(int(lo), int(hi or lo) + 1))
    return out


if __name__ == "__main__":
    main()
