#!/usr/bin/env bash
# Fetches the person segmenter that the renderer's segmentation page runs (its model files and their
# WebAssembly runtime, one package of the npm registry), checks it against the integrity hash pinned here,
# and copies its files beside the renderer's pages. The package file is kept in CACHE, so a build folder
# fetches it once; the program itself never downloads anything.
#   scripts/fetch-segmenter.sh CACHE PAGES
# Without npm, or when the fetch or the check fails, it says so and leaves PAGES without the segmenter:
# the program then says "Background blur is not available" with the reason, and everything else works.
set -euo pipefail
package=@mediapipe/selfie_segmentation
version=0.1.1675465747
integrity=sha512-IxYxNhwE5VwOm52L1yoFWYLP7q9Pd+NJjzOC5tlepfvEGaY3o9hslhUrx9BgseqdfZtKSDtd/4NfCSMjNzQalA==
tarball=mediapipe-selfie_segmentation-$version.tgz
# What the segmentation page loads: the solution's script, its two runtimes (with and without SIMD),
# the graph and both models.
files=(selfie_segmentation.js selfie_segmentation.binarypb selfie_segmentation.tflite
  selfie_segmentation_landscape.tflite selfie_segmentation_solution_simd_wasm_bin.js
  selfie_segmentation_solution_simd_wasm_bin.wasm selfie_segmentation_solution_simd_wasm_bin.data
  selfie_segmentation_solution_wasm_bin.js selfie_segmentation_solution_wasm_bin.wasm)

cache=${1:?usage: fetch-segmenter.sh CACHE PAGES}
pages=${2:?usage: fetch-segmenter.sh CACHE PAGES}
mkdir -p "$cache" "$pages"

sri_of() { printf 'sha512-%s' "$(openssl dgst -sha512 -binary "$1" | base64 -w0)"; }
give_up() {
  echo "segmenter: $1; the renderer runs without background blur" >&2
  for f in "${files[@]}"; do rm -f "$pages/$f"; done
  exit 0
}

if [ ! -f "$cache/$tarball" ] || [ "$(sri_of "$cache/$tarball")" != "$integrity" ]; then
  rm -f "$cache/$tarball"
  command -v npm >/dev/null || give_up "npm is not installed"
  echo "segmenter: fetching $package@$version"
  (cd "$cache" && npm pack --silent "$package@$version" >/dev/null 2>"$cache/npm.log") ||
    give_up "npm could not fetch $package@$version (see $cache/npm.log)"
fi
[ -f "$cache/$tarball" ] || give_up "npm did not leave $tarball"
got=$(sri_of "$cache/$tarball")
if [ "$got" != "$integrity" ]; then
  rm -f "$cache/$tarball"
  give_up "$tarball does not match its pinned hash (got $got)"
fi

work=$(mktemp -d "$cache/unpack.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xzf "$cache/$tarball" -C "$work"
for f in "${files[@]}"; do
  [ -f "$work/package/$f" ] || give_up "$tarball has no $f"
done
for f in "${files[@]}"; do
  install -m 0644 "$work/package/$f" "$pages/$f"
done
