// Strong background blur on a 1080p input in the real engine: Program keeps ticking whether the person
// masks come late or stop coming, as the same engine does with the blur off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/tests/engine_test_kit.h"
#include "sys/base64.h"

namespace {

using namespace enginetest;

// The number after "key": in an event line (0 when it is not there).
long field(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\":");
  return at == std::string::npos ? 0 : std::strtol(line.c_str() + at + key.size() + 3, nullptr, 10);
}

std::string text_field(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\":\"");
  if (at == std::string::npos) return "";
  const auto from = at + key.size() + 4;
  return line.substr(from, line.find('"', from) - from);
}

constexpr uint32_t kW = 640, kH = 360;

// The left half of the picture is the person.
std::string mask_command() {
  std::vector<uint8_t> m(256 * 144);
  for (size_t i = 0; i < m.size(); ++i) m[i] = (i % 256) < 128 ? 255 : 0;
  return R"({"cmd":"source_bg_mask","id":"cam","w":256,"h":144,"data":")" + sys::base64Encode(m.data(), m.size()) + "\"}";
}

struct Counts {
  long frames = 0, late = 0, seconds = 0;
};

// Reads the engine's lines for `count` of its one-second statistics, giving back every monitor picture
// and calling `each_second` with the number of the second that just ended.
::testing::AssertionResult count_seconds(EngineProc& e, int count, Counts& run,
                                         const std::function<void(int)>& each_second = {}) {
  const auto give_up = steady_clock::now() + seconds(count * 6 + 20);
  while (run.seconds < count) {
    if (steady_clock::now() > give_up) return ::testing::AssertionFailure() << "only " << run.seconds << " seconds counted";
    auto l = e.line(seconds(10));
    if (!l) return ::testing::AssertionFailure() << "the engine went quiet";
    if (l->rfind(R"({"event":"monitor_frame")", 0) == 0) {
      e.send(R"({"cmd":"monitor_release","which":")" + text_field(*l, "which") + R"(","index":)" +
             std::to_string(field(*l, "index")) + "}");
    } else if (l->rfind(R"({"event":"switcher_stats")", 0) == 0) {
      run.frames += field(*l, "frames"), run.late += field(*l, "late"), ++run.seconds;
      if (each_second) each_second(int(run.seconds));
    }
  }
  return ::testing::AssertionSuccess();
}

// How much Program's right half (the background) changes from pixel to pixel: detail that a blur takes away.
double right_half_detail(EngineProc& e, const std::string& path) {
  e.send(R"({"cmd":"program_shot","path":")" + path + "\"}");
  if (!e.lineStarting(R"({"event":"program_shot")")) return -1;
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> px((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (px.size() != size_t(kW) * kH * 4) return -1;
  double sum = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = kW / 2 + 20; x + 1 < kW; ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(int(px[(size_t(y) * kW + x + 1) * 4 + c]) - int(px[(size_t(y) * kW + x) * 4 + c]));
  return sum / (double(kH) * (kW / 2 - 21) * 3);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

TEST(BackgroundEngine, StrongBlurWithMasksLateOrGoneKeepsProgramTicking) {
  if (ffmpegPath().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  systest::TempFolder tmp{"bgeng"};
  // A 1080p picture with fine detail, changing ten times a second, on a smaller Program: the blur works
  // at the input's own size while the rest of the tick stays cheap.
  const std::string clip = tmp.str("cam.mp4");
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=10", "-t", "2", "-c:v", "libx264", "-preset",
                         "ultrafast", "-pix_fmt", "yuv420p", clip}));
  // Two drawing threads, as on a two-core machine, however many this one has.
  ::setenv("TAVONEL_SOFTGPU_THREADS", "2", 1);
  EngineProc e({"--width", std::to_string(kW), "--height", std::to_string(kH), "--shm", uniqueName("tvn-bg-", "eng")});
  ::unsetenv("TAVONEL_SOFTGPU_THREADS");
  ASSERT_TRUE(e.lineStarting(R"({"event":"ready")"));
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1,"monitor_fps":30})");
  e.send(sourceOpen("cam", ffmpegPath(), {"-stream_loop", "-1", "-re", "-i", "file:" + clip}, false, 1920, 1080));
  ASSERT_TRUE(e.lineStarting(R"({"event":"source_opened")", seconds(30)));
  e.send(R"({"cmd":"previews","width":32,"height":18,"fps":15})");
  ASSERT_TRUE(e.lineStarting(R"({"event":"previews_ready")"));
  e.send(R"({"cmd":"switcher_set","program":"cam"})");
  e.send(R"({"cmd":"monitor_textures"})");
  ASSERT_TRUE(e.lineStarting(R"({"event":"monitor_textures")"));
  ASSERT_TRUE(e.lineStarting(R"({"event":"monitor_frame")"));

  // The blur off: what this machine gives right now. The first second may hold the start.
  Counts settle, plain, blurred;
  ASSERT_TRUE(count_seconds(e, 1, settle));
  ASSERT_TRUE(count_seconds(e, 4, plain));
  const double sharp = right_half_detail(e, tmp.str("sharp.rgba"));

  // Strong blur with no mask for two seconds, then masks now and then (late) for three, then none for
  // three more: the engine draws with whatever mask it has, never waiting for one.
  e.send(R"({"cmd":"source_bg","id":"cam","blur":"strong","touch":0})");
  const std::string mask = mask_command();
  double soft = -1;
  ASSERT_TRUE(count_seconds(e, 8, blurred, [&](int second) {
    if (second == 2 || second == 4) e.send(mask);
    if (second == 5) soft = right_half_detail(e, tmp.str("soft.rgba"));
  }));
  const long per_second_plain = plain.frames / plain.seconds, per_second_blurred = blurred.frames / blurred.seconds;
  // A sanitizer build draws the blur several times slower than the programs users run: there the rate
  // says nothing about the engine's giving way, only that the checked build is slow.
  if (!kSanitizedBuild) {
    EXPECT_GE(per_second_blurred * 10, per_second_plain * 8)
        << "ticks a second: " << per_second_plain << " without the blur, " << per_second_blurred << " with it ("
        << blurred.late << " late)";
  }
  // The blur was drawn: the background lost most of its detail.
  ASSERT_GT(sharp, 0);
  EXPECT_LT(soft, sharp / 3) << "detail " << sharp << " sharp, " << soft << " with the blur";
  EXPECT_EQ(e.quit(), 0);
}

}  // namespace
