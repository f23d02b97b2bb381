#!/usr/bin/env bash
# The main program's include graph by library folder; exits non-zero and prints the loop when a folder
# includes one that includes it back.
#   scripts/include_graph.sh [--ignore FOLDER]...
# FOLDER is a library folder under native/app ("frame" or "app/frame"); it and the folders below it are
# left out of the loop search (their loops are printed, marked as ignored).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 "$root/scripts/app_include_graph.py" --root "$root/native" "$@"
