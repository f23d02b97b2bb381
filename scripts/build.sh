#!/usr/bin/env bash
# Configures and builds everything into native/build/linux (or TAVONEL_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVONEL_BUILD_DIR:-$root/native/build/linux}"
# Configuring every time is cheap and picks up folders that were added since the last build.
cmake -S "$root/native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" --parallel "${TAVONEL_JOBS:-$(nproc)}"
