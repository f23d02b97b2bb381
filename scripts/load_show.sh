#!/usr/bin/env bash
# Runs a whole show held to a few cores and prints what its outputs kept, from their files.
#   scripts/load_show.sh CORES [SECONDS]
#     CORES    how many cores (the last ones this shell may use), or a CPU list as taskset takes it (0-2)
#     SECONDS  how long each show runs once its outputs are on (default 60, at least 20)
# Two shows run one after the other on displays of their own under openbox, everything they start (the
# X server and the window manager too) held to those cores: first with nothing on air, then the whole
# show. Both have 8 media inputs (1080p30 files made once with ffmpeg: testsrc2 and a sine tone), a take
# every 5 s, Record (With graphics) and Go Live to an RTMP receiver on 127.0.0.1, and the engine killed
# (kill -9) halfway; the whole show adds a graphic with a scrolling text, a clock, a countdown and a logo,
# a data graphic, live captions and strong background blur on one input. Each show prints:
#   output NAME: show S s, file F s, pictures N, largest gap G ms, picture-sound D ms, kill gap K ms,
#     cut by the kill C ms apart, R pictures repeated
#   program: ticks T of E (L by the log's times), graphics new N a second, window frames W a second, cpu tavonel/engine/renderer/encoders
#   renderer: its share split by process: tavonel-gfx itself, the browser's main, GPU and page processes,
#     its other helpers
#   levels (niceness): engine, encoders, renderer, browser, window, the main program's other threads
#   threads outside CPUs L: every thread of every process the show started (the program's whole tree,
#     the X server, the window manager), looked at twice a second: those ever allowed on a processor
#     outside the show's, or none
#   window: C of K clicks answered, median M ms, slowest X ms (a click half way between takes, and three
#     in the three seconds after the engine's kill, while it restarts)
#   close: the program ended S s after SIGTERM (sent once the outputs were stopped)
# The outputs' figures come from ffprobe of their files (the stream's as an RTMP receiver got it), the
# graphics' from the moves of the crawl in the recording (the program's own count in brackets), the
# processors' from /proc (per cent of one core), the clicks' from the screen; ticks and window frames
# from the program's log: E the ticks the engine's clock called for by its own counts (those it ran and
# those it left out or ran late), L the same from the times the program logged them. "largest gap" leaves out the gap of the kill, given after it (an output whose
# parts were joined over the kill shows its loss as a file shorter than the show instead); a repeated
# picture is one the same as the one before it (the show's own pictures all move). "picture-sound" is how
# far the two are apart at each file's start and end, but for the end of a file the kill cut off, given
# after the kill gap.
# The programs are the build's (native/build/linux, or TAVONEL_BUILD_DIR); the media are kept in
# ~/.cache/tavonel-load-show, the last run's files in "last-run" there, as the last line says.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
  sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
exec python3 "$root/scripts/load_show.py" "$@"
