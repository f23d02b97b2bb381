#!/usr/bin/env bash
# Configures and builds everything into native/build/linux.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/native/build/linux"
# Configuring every time is cheap and picks up folders that were added since the last build.
cmake -S "$root/native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
