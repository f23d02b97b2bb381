#!/usr/bin/env bash
# Configures and builds into native/build/linux (or TAVONEL_BUILD_DIR).
#   scripts/build.sh [-DOPTION=VALUE ...] [target ...]
# Arguments that begin with "-" go to CMake's configure step; the others name the targets to build
# (none: everything, the tests and the benchmarks included).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVONEL_BUILD_DIR:-$root/native/build/linux}"
options=() targets=()
for a in "$@"; do
  case $a in -*) options+=("$a") ;; *) targets+=(--target "$a") ;; esac
done
# Configuring every time is cheap and picks up folders that were added since the last build.
cmake -S "$root/native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$build" --parallel "${TAVONEL_JOBS:-$(nproc)}" "${targets[@]}"
