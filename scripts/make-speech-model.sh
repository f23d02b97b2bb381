#!/usr/bin/env bash
# Makes the live captions' model archive from Debian's US English pocketsphinx model (pocketsphinx-en-us):
# a folder "vosk-model-small-en-us-0.15" with "conf/model.conf" naming the acoustic model, the language
# model and the dictionary, packed as a gzip-compressed tar. The archive is the same byte for byte on every
# run (sorted names, fixed times and owners, gzip without a name or time), so its size and SHA-256 can be
# catalogued. Usage: make-speech-model.sh OUTPUT_FOLDER; prints "<size> <sha256> <path>".
set -euo pipefail
out=${1:?output folder}
src=/usr/share/pocketsphinx/model/en-us
name=vosk-model-small-en-us-0.15
[ -f "$src/en-us/mdef" ] || { echo "pocketsphinx-en-us is not installed" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/$name/conf"
cp -rL "$src/en-us" "$work/$name/am"
cp -L "$src/en-us.lm.bin" "$work/$name/lm.bin"
cp -L "$src/cmudict-en-us.dict" "$work/$name/dict"
printf -- '-hmm am\n-lm lm.bin\n-dict dict\n' > "$work/$name/conf/model.conf"
chmod -R u=rwX,go=rX "$work/$name"
archive="$out/$name.tar.gz"
tar -C "$work" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf - "$name" | gzip -n -6 > "$archive.tmp"
mv "$archive.tmp" "$archive"
echo "$(stat -c %s "$archive") $(sha256sum "$archive" | cut -d' ' -f1) $archive"
