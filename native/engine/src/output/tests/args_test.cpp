// The argument lists, routes, frame times and masking of outputs.
#include <gtest/gtest.h>

#include <functional>

#include "output/args.h"

using namespace engine::output;
using V = std::vector<std::string>;

namespace {

V head() { return {"-y", "-hide_banner", "-loglevel", "info", "-stats_period", "2"}; }
V cat(std::initializer_list<V> parts) {
  V out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

ArgsInput raw1080() {
  ArgsInput in;
  in.gpu_conv = true;
  in.sound_pipe = "/run/user/1/tavonel-1000/tavonel-audio-7-a-0-ff";
  in.encode = {"-c:v", "h264_nvenc", "-b:v", "6M"};
  in.output = {"-f", "mpegts", "pipe:1"};
  return in;
}

}  // namespace

TEST(OutputArgs, TableOfRoutes) {
  // The raw pictures' size, pixels and rate are in their stream; each picture is encoded once however
  // long it shows.
  const V raw = {"-f", "matroska", "-i", "pipe:0"}, once = {"-fps_mode", "vfr"};
  const V direct = {"-analyzeduration", "1000000", "-f", "mpegts", "-i", "pipe:0"};
  const V engineSound = {"-f", "f32le", "-ar", "48000", "-ac", "2", "-i", raw1080().sound_pipe,
                         "-map", "0:v:0", "-map", "1:a:0"};
  const std::string metadata = "h264_metadata=colour_primaries=1:transfer_characteristics=1:matrix_coefficients=1";
  struct Case {
    const char* name;
    std::function<void(ArgsInput&)> edit;
    V want;
  };
  std::vector<Case> cases = {
      {"raw, GPU conversion on", [](ArgsInput&) {},
       cat({head(), raw, engineSound, once, {"-c:v", "h264_nvenc", "-b:v", "6M"}, {"-f", "mpegts", "pipe:1"}})},
      {"raw, CPU conversion", [](ArgsInput& in) { in.gpu_conv = false; },
       cat({head(), raw, engineSound, once,
            {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-c:v", "h264_nvenc", "-b:v", "6M"},
            {"-f", "mpegts", "pipe:1"}})},
      {"raw, CPU conversion to another pixel format",
       [](ArgsInput& in) {
         in.gpu_conv = false;
         in.out_pix_fmt = "yuv422p";
         in.encode = {};
       },
       cat({head(), raw, engineSound, once, {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv422p"},
            {"-f", "mpegts", "pipe:1"}})},
      {"direct, flv, colour tags, sound tail",
       [&](ArgsInput& in) {
         in.direct = true;
         in.encode = {"-c:v", "h264_amf", "-b:v", "6M", "-colorspace", "bt709", "-bsf:v", metadata, "-c:a", "aac"};
         in.output = {"-f", "flv", "rtmp://h/app/k"};
       },
       cat({head(), direct, engineSound, {"-c:v", "copy", "-colorspace", "bt709", "-bsf:v", metadata, "-tag:v", "7",
                                          "-c:a", "aac"},
            {"-f", "flv", "rtmp://h/app/k"}})},
      {"direct without -c:a: no sound codec",
       [](ArgsInput& in) {
         in.direct = true;
         in.encode = {"-c:v", "h264_qsv", "-color_range", "tv"};
       },
       cat({head(), direct, engineSound, {"-c:v", "copy", "-color_range", "tv"}, {"-f", "mpegts", "pipe:1"}})},
      {"direct, two -bsf:v joined, tee tags once",
       [](ArgsInput& in) {
         in.direct = true;
         in.encode = {"-bsf:v", "a", "-bsf:v", "b"};
         in.output = {"-f", "tee", "-f", "flv", "x"};
       },
       cat({head(), direct, engineSound, {"-c:v", "copy", "-bsf:v", "a,b", "-tag:v", "7"},
            {"-f", "tee", "-f", "flv", "x"}})},
      {"direct, -c:a last has no value: no tail",
       [](ArgsInput& in) {
         in.direct = true;
         in.encode = {"-color_trc", "bt709", "-c:a"};
       },
       cat({head(), direct, engineSound, {"-c:v", "copy", "-color_trc", "bt709"}, {"-f", "mpegts", "pipe:1"}})},
      {"direct, one-item encode list is dropped",
       [](ArgsInput& in) {
         in.direct = true;
         in.encode = {"-c:a"};
       },
       cat({head(), direct, engineSound, {"-c:v", "copy"}, {"-f", "mpegts", "pipe:1"}})},
      {"no_audio wins over audio_input",
       [](ArgsInput& in) {
         in.no_audio = true;
         in.audio_input = "/x/sound";
       },
       cat({head(), raw, {"-map", "0:v:0"}, once, {"-c:v", "h264_nvenc", "-b:v", "6M"}, {"-f", "mpegts", "pipe:1"}})},
      {"audio_input: fixed 48000 Hz stereo",
       [](ArgsInput& in) {
         in.audio_input = "/x/sound";
         in.audio_rate = 44100;
         in.audio_channels = 1;
       },
       cat({head(), raw,
            {"-f", "f32le", "-ar", "48000", "-ac", "2", "-i", "/x/sound", "-map", "0:v:0", "-map", "1:a:0"}, once,
            {"-c:v", "h264_nvenc", "-b:v", "6M"}, {"-f", "mpegts", "pipe:1"}})},
      {"engine sound at its own rate and channels",
       [](ArgsInput& in) {
         in.audio_rate = 44100;
         in.audio_channels = 6;
         in.encode = {};
         in.output = {};
       },
       cat({head(), raw,
            {"-f", "f32le", "-ar", "44100", "-ac", "6", "-i", raw1080().sound_pipe, "-map", "0:v:0", "-map", "1:a:0"},
            once})},
  };
  for (auto& c : cases) {
    ArgsInput in = raw1080();
    c.edit(in);
    EXPECT_EQ(build_args(in), c.want) << c.name;
  }
}

TEST(OutputArgs, RouteChoice) {
  EXPECT_EQ(source_route(std::nullopt).hub_key, "main");
  EXPECT_EQ(source_route(std::nullopt).kind, 0);
  EXPECT_EQ(source_route("@program").kind, 1);
  EXPECT_EQ(source_route("@portrait").hub_key, "portrait");
  EXPECT_EQ(source_route("@portrait").kind, 2);
  EXPECT_EQ(source_route("@clean").hub_key, "clean");
  EXPECT_EQ(source_route("@clean").kind, 3);
  EXPECT_FALSE(source_route("cam1").kind.has_value());

  EXPECT_TRUE(names_gpu_h264({"-c:v", "h264_nvenc"}));
  EXPECT_TRUE(names_gpu_h264({"-b:v", "1M", "-codec:v", "h264_mf"}));
  EXPECT_FALSE(names_gpu_h264({"-c:v", "libx264", "-c:v", "h264_nvenc"}));  // the first one decides
  EXPECT_FALSE(names_gpu_h264({"-b:v", "1M", "-c:v"}));                      // no value: no encoder named
  EXPECT_FALSE(names_gpu_h264({"-c:v", "H264_NVENC"}));
}

TEST(OutputArgs, FrameTimesStayExactForDays) {
  EXPECT_EQ(frame_offset_ns(1000, 30000, 1001), 33366666666u);
  EXPECT_EQ(frame_offset_ns(0, 30000, 1001), 0u);
  EXPECT_EQ(frame_offset_ns(3, 30, 1), 100000000u);
  // Eight days of frames: o x den x 1e9 no longer fits 64 bits, the result does.
  const uint64_t secs = 8ull * 24 * 3600;
  struct Rate {
    uint32_t num, den;
  };
  for (Rate r : {Rate{30000, 1001}, Rate{60000, 1001}, Rate{60, 1}, Rate{24000, 1001}}) {
    uint64_t o = secs * r.num / r.den;
    uint64_t t = frame_offset_ns(o, r.num, r.den);
    long double exact = static_cast<long double>(o) * r.den * 1e9L / r.num;
    EXPECT_LE(t, static_cast<uint64_t>(exact) + 1) << r.num;
    EXPECT_GE(t + 1, static_cast<uint64_t>(exact)) << r.num;
    EXPECT_GT(t, (secs - 1) * 1000000000ull);
    // Frame times keep growing by one period across the point where 64-bit products would wrap.
    uint64_t next = frame_offset_ns(o + 1, r.num, r.den);
    uint64_t period = 1000000000ull * r.den / r.num;
    EXPECT_GE(next - t, period);
    EXPECT_LE(next - t, period + 1);
  }
  EXPECT_EQ(delay_frames(30, 1, 100), 3u);
  EXPECT_EQ(delay_frames(30000, 1001, 1000), 29u);
  EXPECT_EQ(sound_frames(2000000, 48000), 96000u);
  EXPECT_EQ(sound_frames(8ull * 24 * 3600 * 1000000, 48000), 8ull * 24 * 3600 * 48000);
}

TEST(OutputArgs, SecretsAreMaskedWhereverFfmpegRepeatsThem) {
  V argv{"ffmpeg", "-f", "flv", "rtmp://live.example.net/app/sk_live_9f8e7d", "-f", "mpegts",
         "srt://h:9000?mode=caller&passphrase=hunter2hunter2"};
  SecretMask m(argv);
  auto masked = m.all(argv);
  for (const auto& a : masked) {
    EXPECT_EQ(a.find("sk_live_9f8e7d"), std::string::npos) << a;
    EXPECT_EQ(a.find("hunter2hunter2"), std::string::npos) << a;
  }
  EXPECT_EQ(masked[0], "ffmpeg");
  EXPECT_EQ(masked[2], "flv");
  // ffmpeg's own lines repeat the key outside the URL form the masker knows.
  std::string line = m("[flv @ 0x55] stream 'sk_live_9f8e7d' rejected; passphrase hunter2hunter2 wrong");
  EXPECT_EQ(line.find("sk_live_9f8e7d"), std::string::npos) << line;
  EXPECT_EQ(line.find("hunter2hunter2"), std::string::npos) << line;
  EXPECT_EQ(m("frame=  60 fps= 30 q=23.0 size=     256kB"), "frame=  60 fps= 30 q=23.0 size=     256kB");
}

TEST(OutputArgs, IdsBecomeSafeFileNameParts) {
  EXPECT_EQ(pipe_name_part("rec-1_A"), "rec-1_A");
  EXPECT_EQ(pipe_name_part("../x"), "%2E%2E%2Fx");
  EXPECT_EQ(pipe_name_part("a b"), "a%20b");
  EXPECT_LE(pipe_name_part(std::string(200, '/')).size(), 50u);
}

TEST(OutputSound, LineUpAndSteps) {
  // The picture started 2 s ago and the ring holds 1 s: start three quarters of a ring behind the
  // writer, after 60,000 frames of silence.
  auto up = sound_line_up(2000000, 500000, 48000, 48000);
  EXPECT_EQ(up.due, 96000u);
  EXPECT_EQ(up.lead, 36000u);
  EXPECT_EQ(up.silence, 60000u);
  EXPECT_EQ(up.read_pos, 500000u - 36000u);
  EXPECT_EQ(up.due * 1000 / 48000, 2000u);
  // Right at the start nothing is due and nothing is skipped.
  auto early = sound_line_up(0, 5, 48000, 96000);
  EXPECT_EQ(early.read_pos, 5u);
  EXPECT_EQ(early.silence, 0u);
  // A writer that began after the picture holds less than is due: silence for the time before its first
  // frame, then the ring from that frame.
  auto young = sound_line_up(100000, 1000, 48000, 96000);
  EXPECT_EQ(young.read_pos, 0u);
  EXPECT_EQ(young.lead, 1000u);
  EXPECT_EQ(young.silence, 3800u);

  // One step each, in a feed's first half second.
  struct Case {
    const char* name;
    uint32_t P, wc;
    uint64_t written, due;
    SoundStep want;
  };
  const uint32_t R = 48000, K = 96000;
  std::vector<Case> cases = {
      {"in step: everything waiting is read", 1000, 1480, 10000, 10480, {1000, 0, 480, 0}},
      {"ring stopped, 100 ms behind: nothing yet", 1000, 1000, 10000, 14800, {1000, 0, 0, 0}},
      {"ring stopped, past 100 ms behind: silence up to the clock", 1000, 1000, 10000, 14801, {1000, 0, 0, 4801}},
      {"lapped by the writer: half a ring behind it", 1000, 1000 + 96001, 10000, 10000 + 48000,
       {1000 + 96001 - 48000, 0, 48000, 0}},
      {"counters across the 32-bit wrap", 0xFFFFFF00u, 0x100u, 10000, 10512, {0xFFFFFF00u, 0, 512, 0}},
  };
  for (const auto& c : cases) {
    SoundStep s = SoundFeed(R, K, 800).step(c.P, c.wc, c.written, c.due);
    EXPECT_EQ(s.read_pos, c.want.read_pos) << c.name;
    EXPECT_EQ(s.gap, c.want.gap) << c.name;
    EXPECT_EQ(s.read, c.want.read) << c.name;
    EXPECT_EQ(s.silence, c.want.silence) << c.name;
  }
}

// The ring's frame n belongs at the file's frame n. The feed starts with its frames landing `off` frames
// past their place, the writer at each 10 ms step i as far as the clock less its lag, never back: after
// `steps` steps (60 unless said), where the feed's frames land.
TEST(OutputSound, TheSoundIsPutBackWhereItBelongs) {
  const uint32_t R = 48000, K = 96000;
  struct Case {
    const char* name;
    int64_t off;
    std::function<uint32_t(int)> lag;
    int64_t landsAfter;
    int steps = 60;
    bool waiting = false;  // the ring held nothing at the line-up
  };
  auto none = [](int) { return 0u; };
  // Stopped from step 10 to step 40 (it wrote nothing for 300 ms).
  auto stalled = [](int i) { return i < 10 ? 0u : i < 40 ? 480u * (i - 9) : 0u; };
  const std::vector<Case> cases = {
      {"in place", 0, none, 0},
      {"within half a picture: left as it is", 600, none, 600},
      {"a writer that caught up after a stall: its late frames are skipped", 4800, none, 0},
      {"frames that would land early get silence before them", -2400, none, 0},
      {"a writer a block behind at times is not taken for late sound", 0, [](int i) { return 480u * (i % 3); }, 0},
      {"a writer always a block behind: its frames land where the line-up puts them", 0, [](int) { return 1200u; },
       1200},
      // At once, at the step it comes back in.
      {"a writer back from a stall with the stall's frames: they give way to the silence that covered it", 0,
       stalled, 0, 40},
      {"a writer back from a stall without them: silence covers the stall", 0,
       [](int i) { return i < 10 ? 0u : i < 40 ? 480u * (i - 9) : 14400u; }, 14400, 40},
      // Before the feed's first look half a second on.
      {"a ring that begins 50 ms after the line-up: its first frames go at the clock", 0,
       [](int i) { return i < 5 ? 480u * i : 2400u; }, 2400, 10, true},
  };
  for (const auto& c : cases) {
    SoundFeed feed(R, K, 800, c.waiting);  // half a picture at 30 a second
    uint64_t due = 48000;
    uint32_t P = static_cast<uint32_t>(due - c.lag(0)), wc = P;
    uint64_t written = uint64_t(int64_t(P) + c.off);
    for (int i = 1; i <= c.steps; ++i) {
      due += 480;
      wc = std::max(wc, static_cast<uint32_t>(due - c.lag(i)));
      const SoundStep s = feed.step(P, wc, written, due);
      written += s.gap + s.read + s.silence;
      P = s.read_pos + static_cast<uint32_t>(s.read);
    }
    EXPECT_EQ(int64_t(written) - int64_t(P), c.landsAfter) << c.name;
  }
}

TEST(OutputArgs, SourcesFitTheFrame) {
  auto r = fit_rect(1280, 720, 1920, 1080);
  EXPECT_FLOAT_EQ(r[0], 0);
  EXPECT_FLOAT_EQ(r[1], 0);
  EXPECT_FLOAT_EQ(r[2], 1);
  EXPECT_FLOAT_EQ(r[3], 1);
  r = fit_rect(1080, 1920, 1920, 1080);  // s = 0.5625
  EXPECT_NEAR(r[2], 0.31640625, 1e-6);
  EXPECT_NEAR(r[0], 0.341796875, 1e-6);
  EXPECT_FLOAT_EQ(r[1], 0);
  EXPECT_FLOAT_EQ(r[3], 1);
}
