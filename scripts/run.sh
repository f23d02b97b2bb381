#!/usr/bin/env bash
# Installs what is missing, builds the programs, and starts the main program with the given arguments.
# Without a display it runs under a private X server (Xvfb) and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
# Only the programs and what they load: the test programs and benchmarks are most of a clean build, and
# scripts/test.sh builds them when they are wanted.
bash "$root/scripts/build.sh" tavonel-run
# The program just built: build.sh builds into TAVONEL_BUILD_DIR when it is set.
program="${TAVONEL_BUILD_DIR:-$root/native/build/linux}/bin/tavonel"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
echo "run: no display, so tavonel runs under Xvfb (xvfb-run -a, screen 1920x1080x24)"
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$program" "$@"
