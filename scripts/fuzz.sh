#!/usr/bin/env bash
# Fuzzes every reader of outside input for a bounded time each:
#   scripts/fuzz.sh [--runs N] [seconds per harness, default 60] [harness ...]   (no names: all of them)
# With --runs, a harness also ends once it has run N inputs (scripts/fuzz.sh --runs 1000000 3600 runs
# each harness to a million executions, or an hour at most).
# The harnesses (libFuzzer, each in a fuzz/ folder beside the code it drives):
#   command        native/engine/src/main/fuzz/command_fuzz.cpp     the engine's command reader
#   media_file     native/engine/src/media/fuzz/media_file_fuzz.cpp the engine's media file reader
#   workbook       native/app/workbook/fuzz/workbook_fuzz.cpp       the schedule's ZIP/DEFLATE, XML, workbook and CSV readers
#   http_request   native/app/net/server/fuzz/http_request_fuzz.cpp the web server's request head and body, over loopback
#   remote_router  native/app/web/fuzz/remote_router_fuzz.cpp       the web remote's router over one shared remote
#   project        native/app/session/fuzz/project_fuzz.cpp         project files through to the session
#   settings       native/app/session/fuzz/settings_fuzz.cpp        settings.json with its backup and secrets
#   m3u            native/app/playout/fuzz/m3u_fuzz.cpp             .m3u lists and the playlist import
#   playlist_page  native/app/playout/fuzz/playlist_page_fuzz.cpp   video-site pages and pasted addresses for playlists
#   cube_lut       native/app/services/effects/fuzz/cube_lut_fuzz.cpp  .cube LUT files
#   mask_picture   native/app/services/effects/fuzz/mask_picture_fuzz.cpp  mask pictures and their data URLs
#   template       native/app/models/graphics/fuzz/template_fuzz.cpp graphics templates and Designer titles
#   bible_translation native/app/bible/fuzz/bible_translation_fuzz.cpp Bible translation files and typed references
#   srt            native/app/services/highlights/fuzz/srt_fuzz.cpp caption (SRT) files burned into highlight clips
#   data_table     native/app/services/gfxdata/fuzz/data_table_fuzz.cpp data-driven graphics' sources read as tables
#   websocket      native/app/net/fuzz/websocket_fuzz.cpp           the WebSocket client's upgrade and frames, over TLS
#   chat_lines     native/app/comments/fuzz/chat_lines_fuzz.cpp     Twitch chat (IRC) lines and YouTube live chat answers
#   ndi_receiver   native/ndi/fuzz/ndi_receiver_fuzz.cpp            a network video sender's messages to the receiver
#   phone_routes   native/app/phones/fuzz/phone_routes_fuzz.cpp     the phone camera service's two routers
#   rtmp_answers   native/app/services/streaming/fuzz/rtmp_answers_fuzz.cpp an RTMP server's chunks and AMF answers to our writer
#   platform_answers native/app/services/accounts/fuzz/platform_answers_fuzz.cpp the platforms' and the service's account answers
#   zoom_answers   native/app/zoom/fuzz/zoom_answers_fuzz.cpp       the meeting page server's routes, Zoom's token answers
#   release_answer native/app/updates/fuzz/release_answer_fuzz.cpp  the release service's answers and their texts
#   package_listing native/app/updates/fuzz/package_listing_fuzz.cpp packages as the install lists and unpacks them
#   speech_answers native/app/services/speech/fuzz/speech_answers_fuzz.cpp the Whisper server's answers and model catalogues
#   call_answers   native/app/calls/fuzz/call_answers_fuzz.cpp      the call server's answers
# Builds with clang, AddressSanitizer and UndefinedBehaviorSanitizer into native/build/fuzz. Each
# harness starts from its seeds in the tree (fuzz/seeds/<harness> beside it, and real files such as the
# shipped templates) and from what earlier runs kept in native/build/fuzz/corpus/<harness>. Ends with
# each harness's execution count, and exits non-zero when any harness finds a fault: the input lands
# in native/build/fuzz/artifacts/<harness>/ and its log in native/build/fuzz/logs/<harness>.log.
# Several copies may run at once with different harnesses; they build one after another.
set -euo pipefail
runs=()
if [ "${1:-}" = "--runs" ]; then
  [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "fuzz: --runs needs a number" >&2; exit 2; }
  runs=("-runs=$2")
  shift 2
fi
seconds=${1:-60}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/native/build/fuzz"
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
app="$root/native/app"

# name | max_len | timeout s | rss MB | seed folders in the tree
harnesses=(
  "command|8192|10|2048|"
  "media_file|65536|20|4096|"
  "workbook|65536|10|2048|"
  "http_request|262144|30|2048|$app/net/server/fuzz/seeds/http_request"
  "remote_router|16384|10|2048|$app/web/fuzz/seeds/remote_router"
  "project|65536|10|2048|$app/session/fuzz/seeds/project"
  "settings|65536|10|2048|$app/session/fuzz/seeds/settings"
  "m3u|16384|10|2048|$app/playout/fuzz/seeds/m3u"
  "playlist_page|65536|10|2048|$app/playout/fuzz/seeds/playlist_page"
  "cube_lut|65536|10|2048|$app/services/effects/fuzz/seeds/cube"
  "mask_picture|65536|10|2048|$app/services/effects/fuzz/seeds/mask $root/assets/branding"
  "template|65536|10|2048|$app/models/graphics/fuzz/seeds/template $root/assets/templates"
  "bible_translation|65536|10|2048|$app/bible/fuzz/seeds/bible"
  "srt|65536|10|2048|$app/services/highlights/fuzz/seeds/srt"
  "data_table|262144|10|2048|$app/services/gfxdata/fuzz/seeds/data_table"
  "websocket|262144|20|2048|$app/net/fuzz/seeds/websocket"
  "chat_lines|65536|10|2048|$app/comments/fuzz/seeds/chat_lines"
  "ndi_receiver|262144|20|2048|$root/native/ndi/fuzz/seeds/ndi_receiver"
  "phone_routes|16384|10|2048|$app/phones/fuzz/seeds/phone_routes"
  "rtmp_answers|65536|30|2048|$app/services/streaming/fuzz/seeds/rtmp_answers"
  "platform_answers|65536|30|2048|$app/services/accounts/fuzz/seeds/platform_answers"
  "zoom_answers|65536|30|2048|$app/zoom/fuzz/seeds/zoom_answers"
  "release_answer|65536|10|2048|$app/updates/fuzz/seeds/release_answer"
  "package_listing|65536|30|2048|"
  "speech_answers|65536|10|2048|$app/services/speech/fuzz/seeds/speech_answers"
  "call_answers|65536|30|2048|$app/calls/fuzz/seeds/call_answers"
)
chosen=()
for h in "${harnesses[@]}"; do
  name=${h%%|*}
  if [ $# -eq 0 ]; then
    chosen+=("$h")
  else
    for w in "$@"; do [ "$w" = "$name" ] && chosen+=("$h"); done
  fi
done
if [ ${#chosen[@]} -eq 0 ]; then
  echo "fuzz: no harness named $*" >&2
  exit 2
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz: needs clang with libFuzzer (Debian package clang)" >&2
  exit 2
fi
mkdir -p "$build"
# Configured with the test targets, as the normal tree is, since some folders tie helper programs to
# their test targets; only the fuzzers are built. One build at a time in the folder.
targets=()
for h in "${chosen[@]}"; do targets+=("${h%%|*}_fuzz"); done
(
  flock 9
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root/native" -B "$build" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTAVONEL_FUZZ=ON -DTAVONEL_BENCH=OFF \
      -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link $san" \
      -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $san" \
      -DCMAKE_EXE_LINKER_FLAGS="$san" >/dev/null
  fi
  cmake --build "$build" --target "${targets[@]}" --parallel "${TAVONEL_JOBS:-$(nproc)}"
) 9>"$build/.build-lock"

# Seeds made at run time, once: command lines, small media files and the workbook fixtures.
seeds_for() {
  local name=$1 seeds="$build/seeds/$1"
  mkdir -p "$seeds"
  [ -z "$(ls -A "$seeds")" ] || return 0
  case $name in
    command)
      local n=0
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
      ;;
    media_file)
      # Small real files of the kinds sources meet, made by ffmpeg when it is here.
      if command -v ffmpeg >/dev/null; then
        make_seed() { ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=32x18:rate=10 -f lavfi \
          -i sine=sample_rate=44100 -t 0.5 "$@" || true; }
        make_seed -c:v libx264 -pix_fmt yuv420p -c:a aac "$seeds/a.mp4"
        make_seed -c:v libx264 -pix_fmt yuv420p10le -an "$seeds/b.mkv"
        make_seed -c:v mpeg2video -c:a mp2 "$seeds/c.ts"
        make_seed -c:v mjpeg -c:a pcm_s16le "$seeds/d.avi"
        make_seed -c:v libvpx-vp9 -c:a libopus "$seeds/e.webm"
      fi
      ;;
    workbook)
      # The test fixtures (workbooks by openpyxl and by hand) that fit the length limit, and a few CSV texts.
      if /usr/bin/python3 -c 'import openpyxl' 2>/dev/null; then
        /usr/bin/python3 "$app/workbook/tests/fixtures.py" "$build/seeds/workbook-all" || true
        find "$build/seeds/workbook-all" -type f -size -64k -name '*.*' -exec cp {} "$seeds/" \;
      fi
      printf 'Time;Monday;Tuesday\r\n06:00;"News\nLocal";\r\n07:00 - 9pm;;Kids\n' >"$seeds/week.csv"
      printf '\xef\xbb\xbfTime,Sun,Mon\n0.25,"a ""b""",c\n' >"$seeds/bom.csv"
      ;;
    package_listing)
      # Packages as the release service serves them, made by tar: files, a folder and a link inside.
      local tree="$build/seeds/package-tree"
      rm -rf "$tree"
      mkdir -p "$tree/bin" "$tree/assets"
      printf 'program' >"$tree/bin/tavonel"
      printf '{}' >"$tree/assets/whats-new.json"
      ln -s tavonel "$tree/bin/run"
      tar -czf "$seeds/package.tar.gz" -C "$tree" .
      tar -cf "$seeds/package.tar" -C "$tree" .
      ;;
  esac
}

# Harnesses that hand the reader a file write it into TMPDIR for every input: memory, not the disk,
# when there is a tmpfs, since rewriting a file on a disk costs a flush each time.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

status=0
summary=()
for h in "${chosen[@]}"; do
  IFS='|' read -r name max_len timeout rss tree_seeds <<<"$h"
  seeds_for "$name"
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name/"
  log="$build/logs/$name.log"
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  dirs=("$corpus" "$build/seeds/$name")
  for d in $tree_seeds; do [ -d "$d" ] && dirs+=("$d"); done
  echo "fuzz: $name for ${seconds} s" >&2
  rc=0
  (cd "$build" && "$build/bin/${name}_fuzz" -max_total_time="$seconds" ${runs[@]+"${runs[@]}"} -max_len="$max_len" -timeout="$timeout" \
    -rss_limit_mb="$rss" -print_final_stats=1 -artifact_prefix="$artifacts" "${dirs[@]}") >"$log" 2>&1 || rc=$?
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if [ "$rc" -ne 0 ]; then
    tail -n 40 "$log" >&2
    summary+=("$(printf '%-14s %12s executions %7s/s  FOUND A FAULT (exit %s): see %s' "$name" "${done_runs:-?}" "${rate:-?}" "$rc" "$artifacts")")
    status=$rc
  else
    summary+=("$(printf '%-14s %12s executions %7s/s  no finding' "$name" "${done_runs:-?}" "${rate:-?}")")
  fi
done
printf 'fuzz: %s s per harness%s\n' "$seconds" "${runs[@]+ or ${runs[0]#-runs=} executions}"
printf '%s\n' "${summary[@]}"
exit "$status"
