#!/usr/bin/env bash
# Public-domain photographs of people for the tests (the person segmenter's and the face finder's), out of
# Debian's python3-skimage package file: downloaded with apt-get and unpacked with dpkg -x, never
# installed (its Python dependencies are not needed). Kept in DEST, so a build folder fetches them once.
#   scripts/fetch-test-photos.sh DEST
# Without apt-get or the package it says so and leaves DEST without them; the tests that need them skip.
set -euo pipefail
dest=${1:?usage: fetch-test-photos.sh DEST}
photos=(astronaut.png camera.png)
mkdir -p "$dest"
have=1
for p in "${photos[@]}"; do [ -s "$dest/$p" ] || have=0; done
[ "$have" = 1 ] && exit 0
work=$(mktemp -d "$dest/unpack.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get download python3-skimage >"$work/apt.log" 2>&1); then
  echo "test photos: apt-get could not download python3-skimage; the photograph tests skip" >&2
  exit 0
fi
dpkg -x "$work"/python3-skimage_*.deb "$work/x"
for p in "${photos[@]}"; do
  src=$(find "$work/x" -path "*/skimage/data/$p" | head -n 1)
  if [ -z "$src" ]; then
    echo "test photos: python3-skimage has no $p; the photograph tests skip" >&2
    exit 0
  fi
  install -m 0644 "$src" "$dest/$p"
done
