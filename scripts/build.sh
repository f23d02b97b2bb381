#!/usr/bin/env bash
# Configures and builds everything into native/build/linux.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/native/build/linux"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/native" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)"
