#!/usr/bin/env bash
# Prints how many tests CTest runs at once on this machine (or on the cores taskset gives the caller).
#   scripts/test_jobs.sh
# Most of the suite's time is waiting, not computing: a program test drives the real program through
# its own timers (a notice's life on screen, an engine's back-off, a squeezeback's length) with about a
# quarter of a core busy, so running only one test a core leaves a small machine idle for most of the
# run. Three a core fill those waits. A test that starts the whole program (engine, renderer, browser,
# display) takes up to about 2 GB, so the memory available bounds them at one per 2.5 GB, and never
# fewer than one a core. TAVONEL_TEST_JOBS sets the number outright.
set -euo pipefail
if [ -n "${TAVONEL_TEST_JOBS:-}" ]; then
  echo "$TAVONEL_TEST_JOBS"
  exit 0
fi
cores=$(nproc)
mem_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
jobs=$((3 * cores))
by_memory=$((mem_mb / 2560))
[ "$jobs" -le "$by_memory" ] || jobs=$by_memory
[ "$jobs" -ge "$cores" ] || jobs=$cores
echo "$jobs"
