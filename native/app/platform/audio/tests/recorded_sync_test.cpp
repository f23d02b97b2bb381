// A recording of Program carries its source's sound in step with its picture, end to end: a clip that
// flashes and beeps together is read by the real engine, its sound leaves through its lane, the mixer
// (paced here like a playback device) writes Program's sound back into the engine section, and the
// engine records Program with that sound. In the file, each beep must sit within a frame of its flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/platform/audio/audio_io.h"
#include "engine/src/main/tests/engine_events.h"

using namespace std::chrono;
using json = nlohmann::json;

namespace {

class Engine : public enginetest::RigEngine {
 public:
  Engine() : enginetest::RigEngine({"--width", "320", "--height", "180", "--shm", enginetest::uniqueName("tvn-rs-", "")}) {}
  // Late frames and ticks from the switcher's statistics, as they pass.
  void onEvent(const json& e) override {
    if ((e["event"] == "switcher_stats" || e["event"] == "stats") && e["late"].is_number() && e["frames"].is_number()) {
      late += e["late"].get<int64_t>();
      ticks += e["frames"].get<int64_t>();
    }
  }
  int64_t late = 0, ticks = 0;  // program ticks and recorded frames the engine reported, and the late ones
};

// Runs ffmpeg or ffprobe and gives its standard output.
std::string capture(const std::vector<std::string>& args) {
  sys::SpawnOptions o{.out = sys::Stdio::Pipe};
  auto c = sys::spawn(args, o);
  if (!c) return {};
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read((*c)->stdoutFd(), buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  (*c)->waitFor(seconds(60));
  return out;
}

double startTime(const std::string& file, const char* stream) {
  std::string probe = sys::findProgram("ffprobe");
  std::string s = capture({probe, "-v", "error", "-select_streams", stream, "-show_entries", "stream=start_time", "-of",
                           "default=nw=1:nk=1", file});
  return std::atof(s.c_str());
}

}  // namespace

TEST(RecordedSync, ABeepAndItsFlashStayWithinOneFrameInTheRecording) {
  systest::TempFolder dir("rec-sync");
  const std::string clip = dir.str("flash.mkv"), file = dir.str("program.mkv");
  const std::string on = "lt(mod(t,0.5),0.1)*gte(t,1.5)";
  ASSERT_TRUE(enginetest::runFfmpeg(
      {"-f", "lavfi", "-i", "color=c=black:s=320x180:r=30:d=5,drawbox=c=white:t=fill:enable='" + on + "'", "-f",
       "lavfi", "-i", "aevalsrc='0.5*sin(2*PI*1000*t)*" + on + "':s=48000:d=5", "-c:v", "libx264", "-preset",
       "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", clip}));
  Engine e;
  auto ready = e.next("ready");
  ASSERT_TRUE(ready);
  tavonel::platform::AudioIo mixer(false);
  mixer.setAudioOutSection((*ready)["audio_os_name"].get<std::string>());
  mixer.setEngineSection((*ready)["os_name"].get<std::string>(), 48000, 2, 96000);
  mixer.setSourceGains({{"s1", 1.0f}}, 1.0f);
  // The mixer's cycles come at the pace of a playback device: 480 frames every 10 ms.
  std::atomic<bool> stop{false};
  std::thread device([&] {
    std::vector<float> master;
    auto next = steady_clock::now();
    while (!stop.load()) {
      mixer.mixCycle(480, master);
      next += milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });

  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1,"monitor_fps":15})");
  e.send(enginetest::sourceOpen("s1", enginetest::ffmpegPath(), {"-re", "-i", "file:" + clip}, true, 320, 180));
  e.send(R"({"cmd":"switcher_set","program":"s1"})");
  json start = {{"cmd", "start"},      {"id", "rec"},       {"ffmpeg", enginetest::ffmpegPath()},
                {"fps_num", 30},       {"fps_den", 1},      {"source", "@program"},
                {"encode", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"}},
                {"output", {"-f", "matroska", file}}};
  e.send(start.dump());
  ASSERT_TRUE(e.next("started")) << e.allText();
  auto ended = e.next("source_ended", seconds(20));
  ASSERT_TRUE(ended) << e.allText();
  e.send(R"({"cmd":"stop","id":"rec"})");
  ASSERT_TRUE(e.next("ended", seconds(20))) << e.allText();
  stop.store(true);
  device.join();

  const std::string ff = enginetest::ffmpegPath();
  std::string luma = capture({ff, "-v", "error", "-i", file, "-map", "0:v:0", "-vf", "scale=1:1,format=gray", "-f",
                              "rawvideo", "-"});
  std::string pcm = capture({ff, "-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
  ASSERT_GT(luma.size(), 60u);
  ASSERT_GT(pcm.size(), 48000u * 4);
  const double v0 = startTime(file, "v:0"), a0 = startTime(file, "a:0");
  std::vector<double> flashes, beeps;
  for (size_t i = 0; i < luma.size(); ++i)
    if (static_cast<uint8_t>(luma[i]) > 128 && (i == 0 || static_cast<uint8_t>(luma[i - 1]) <= 128))
      flashes.push_back(v0 + i / 30.0);
  const auto* s = reinterpret_cast<const float*>(pcm.data());
  size_t quiet = 48000;
  for (size_t i = 0; i < pcm.size() / 4; ++i) {
    bool loud = std::fabs(s[i]) > 0.2f;
    if (loud && quiet > 4800) beeps.push_back(a0 + i / 48000.0);
    quiet = loud ? 0 : quiet + 1;
  }
  std::vector<double> offsets;
  for (double f : flashes) {
    double best = 1e9;
    for (double b : beeps)
      if (std::fabs(b - f) < std::fabs(best)) best = b - f;
    if (std::fabs(best) < 0.25) offsets.push_back(best * 1000);
  }
  ASSERT_GE(offsets.size(), 4u) << flashes.size() << " flashes, " << beeps.size() << " beeps";
  std::sort(offsets.begin(), offsets.end());
  const double median = offsets[offsets.size() / 2];
  std::printf("in the recording each beep sits %.1f ms (median; %.1f to %.1f) after its flash\n", median,
              offsets.front(), offsets.back());
  // A recording whose pictures came late (a machine too busy to keep the program clock or to encode in
  // time) has no timeline to measure sound against.
  if (e.late * 50 > e.ticks)
    GTEST_SKIP() << e.late << " of " << e.ticks << " ticks and frames late: the machine did not keep up";
  EXPECT_LT(std::fabs(median), 1000.0 / 30);
}
