#!/usr/bin/env bash
# Installs what is missing, builds the programs, and starts the main program with the given arguments.
# Without a display it runs under a private X server (Xvfb) and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build="${TAVONEL_BUILD_DIR:-$root/native/build/linux}"
# Only the programs and what they load (tavonel-run): scripts/test.sh builds the test programs and the
# benchmarks beside them when they are wanted. A build folder this makes is set up as CI's is, half
# of the compile time and a fifth of the disk of the other settings: each library's sources compiled a
# few to a unit, and only line tables of debug information (enough for the crash reports' files and
# lines). A folder that exists keeps its settings.
first=()
if [ ! -e "$build/CMakeCache.txt" ]; then
  first=(-DTAVONEL_LIBRARY_UNITY=ON -DTAVONEL_DEBUG_LINES_ONLY=ON)
  echo "run: a first build of the programs in $build (libraries a few sources to a unit, line tables only)"
fi
bash "$root/scripts/build.sh" "${first[@]}" tavonel-run
program="$build/bin/tavonel"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
echo "run: no display, so tavonel runs under Xvfb (xvfb-run -a, screen 1920x1080x24)"
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$program" "$@"
