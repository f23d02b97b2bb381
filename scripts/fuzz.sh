#!/usr/bin/env bash
# Fuzzes the engine's command reader, its media file reader and the main program's workbook and CSV
# readers for a bounded time each:
# scripts/fuzz.sh [seconds, default 60]. The fuzzers are native/engine/src/main/fuzz/command_fuzz.cpp
# (driving native/protocol's command_reader.h), native/engine/src/media/fuzz/media_file_fuzz.cpp
# (opening and decoding whole files through media/decoder.h) and
# native/app/workbook/fuzz/workbook_fuzz.cpp (whole files as the schedule import reads them).
# Builds with clang and the sanitizers into native/build/fuzz,
# seeds a corpus from valid command lines, and exits non-zero when the fuzzer finds a crash (the
# input lands in native/build/fuzz/artifacts).
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/native/build/fuzz"
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

if ! command -v clang++ >/dev/null; then
  echo "fuzz: needs clang with libFuzzer (Debian package clang)" >&2
  exit 2
fi
# Configured with the test targets, as the normal tree is, since some folders tie helper programs to
# their test targets; only the fuzzer is built.
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root/native" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVONEL_FUZZ=ON -DTAVONEL_BENCH=OFF \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link $san" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $san" \
    -DCMAKE_EXE_LINKER_FLAGS="$san" >/dev/null
fi
cmake --build "$build" --target command_fuzz media_file_fuzz workbook_fuzz --parallel "${TAVONEL_JOBS:-$(nproc)}"

corpus="$build/corpus/command"
seeds="$build/seeds/command"
artifacts="$build/artifacts/"
mkdir -p "$corpus" "$seeds" "$artifacts"
n=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  printf '%s' "$line" >"$seeds/seed-$n"
  n=$((n + 1))
done <<'LINES'
{"cmd":"quit"}
{"cmd":"start","id":"rec","ffmpeg":"ff","fps_num":30,"fps_den":1,"encode":["-c:v","libx264"],"output":["out.ts"],"file":null,"gpu":false,"width":1920}
{"cmd":"source_open","id":"s1","ffmpeg":"ff","input":["-i","a.mp4"],"max_width":1920,"max_height":1080,"audio":true}
{"cmd":"take","to":"s1","kind":{"fade":null},"ms":600,"stinger":"s4","cut_ms":250}
{"cmd":"tbar","to":"s2","kind":"wipe_left","p":0.25}
{"cmd":"composite_set","id":"c1","parts":[{"src":"s1","rect":[0,0,0.5,1],"opacity":0.5,"clip":[0,0,1,1]},["s2",[0.5,0,0.5,1]]],"bg":[0,0,0,1]}
{"cmd":"source_fx","id":"s1","fx":{"key_on":true,"key":[0,1,0],"lift":[0,0,0],"gamma":[1,1,1],"gain":[1,1,1],"contrast":1,"pivot":0.5,"saturation":1,"temp":0,"tint":0},"regions":[{"x":0.1,"shape":"ellipse","strength":2e1}],"look":{"consts":[1,2],"effects":[{"type":"lut","size":[33,33],"data":"AAAA"}]}}
{"cmd":"portrait_set","spec":{"parts":[{"src":[0,0,1,1],"dst":[0,0,1,1]}],"blur":null,"bars":[[0,0,1,0.1]]}}
["display_open","d1",-10,20,640,360,true]
{"cmd":"squeeze","rect":[0,0,1,1],"start":-1.5e-3,"ms":400}
{"cmd":"stop","id":"a\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00","x":[[{"y":[null,true,false]}]]}
{"cmd":"feed_lane","id":"g1","lane":18446744073709551615}
{"cmd":"portrait_caption","data":"AAAA","w":1,"h":1,"dst":[0,0,1,1],"slot":1}
LINES

status=0
"$build/bin/command_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz: the command reader failed (exit $status); see $artifacts" >&2
  exit "$status"
fi

# The file reader starts from small real files of the kinds sources meet, made by ffmpeg when it is here.
corpus="$build/corpus/media"
seeds="$build/seeds/media"
mkdir -p "$corpus" "$seeds"
if command -v ffmpeg >/dev/null && [ -z "$(ls -A "$seeds")" ]; then
  make_seed() { ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=32x18:rate=10 -f lavfi \
    -i sine=sample_rate=44100 -t 0.5 "$@" || true; }
  make_seed -c:v libx264 -pix_fmt yuv420p -c:a aac "$seeds/a.mp4"
  make_seed -c:v libx264 -pix_fmt yuv420p10le -an "$seeds/b.mkv"
  make_seed -c:v mpeg2video -c:a mp2 "$seeds/c.ts"
  make_seed -c:v mjpeg -c:a pcm_s16le "$seeds/d.avi"
  make_seed -c:v libvpx-vp9 -c:a libopus "$seeds/e.webm"
fi
"$build/bin/media_file_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz: the media file reader failed (exit $status); see $artifacts" >&2
  exit "$status"
fi

# The workbook reader starts from the test fixtures (workbooks by openpyxl and by hand) that fit the
# length limit, and a few CSV texts.
corpus="$build/corpus/workbook"
seeds="$build/seeds/workbook"
mkdir -p "$corpus" "$seeds"
if [ -z "$(ls -A "$seeds")" ]; then
  if /usr/bin/python3 -c 'import openpyxl' 2>/dev/null; then
    /usr/bin/python3 "$root/native/app/workbook/tests/fixtures.py" "$build/seeds/workbook-all" || true
    find "$build/seeds/workbook-all" -type f -size -64k -name '*.*' -exec cp {} "$seeds/" \;
  fi
  printf 'Time;Monday;Tuesday\r\n06:00;"News\nLocal";\r\n07:00 - 9pm;;Kids\n' >"$seeds/week.csv"
  printf '\xef\xbb\xbfTime,Sun,Mon\n0.25,"a ""b""",c\n' >"$seeds/bom.csv"
fi
"$build/bin/workbook_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz: the workbook reader failed (exit $status); see $artifacts" >&2
fi
exit "$status"
