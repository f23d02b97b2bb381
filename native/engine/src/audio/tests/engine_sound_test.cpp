// Sound through the real tavonel-engine process: a clip's tone leaves for its lane ahead of its picture
// on Program, and exclusive captures, device lists and a vanished device answer over the pipes.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "main/tests/engine_events.h"
#include "protocol/sections.h"
#include "sys/section.h"

using namespace std::chrono;
using json = nlohmann::json;

namespace {

class Engine : public enginetest::EventEngine {
 public:
  Engine() : enginetest::EventEngine({"--width", "160", "--height", "90", "--shm", enginetest::uniqueName("tvn-snd-", "")}) {
    sys::ignoreSigpipe();
    auto ready = next("ready");
    if (!ready) throw std::runtime_error("no ready");
    auto s = sys::openSection((*ready)["audio_os_name"].get<std::string>(), protocol::kAudioOutBytes, false);
    if (!s) throw std::runtime_error(s.error);
    lanes = *s;
  }
  ~Engine() {
    send(R"({"cmd":"quit"})");
    child->waitFor(seconds(10));
  }
  // The lane that carries `key`, or -1.
  int laneOf(const std::string& key) const {
    for (uint32_t i = 0; i < protocol::kAudioOutLanes; ++i) {
      uint64_t at = protocol::audio_lane_offset(i);
      uint32_t n = lanes->load32(at + 4);
      if (n == key.size() && std::memcmp(lanes->data() + at + 8, key.data(), n) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  float sample(int lane, uint32_t frame) const {
    float v;
    std::memcpy(&v, lanes->data() + protocol::audio_lane_offset(lane) + 64 + (frame % 48000) * 8, 4);
    return v;
  }
  std::shared_ptr<sys::Section> lanes;
};

}  // namespace

// The clip flashes white and beeps at the same moments of its timeline, every half second. The test
// watches Program's cell of the previews section and the source's lane side by side on one clock: each
// beep must reach the lane the sync lead (40 ms) before its flash reaches Program, give or take the
// program tick the picture waits for.
TEST(EngineSound, AClipsToneLeavesForItsLaneFortyMillisecondsAheadOfItsPicture) {
  systest::TempFolder dir("snd-sync");
  std::string clip = dir.str("flash.mkv");
  const std::string on = "lt(mod(t,0.5),0.1)*gte(t,1.5)";
  ASSERT_TRUE(enginetest::runFfmpeg(
      {"-f", "lavfi", "-i", "color=c=black:s=160x90:r=60:d=5,drawbox=c=white:t=fill:enable='" + on + "'", "-f",
       "lavfi", "-i", "aevalsrc='0.5*sin(2*PI*1000*t)*" + on + "':s=48000:d=5", "-c:v", "libx264", "-preset",
       "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", clip}));
  // Both readers: the decoder inside the engine and the ffmpeg child.
  for (const char* inside : {"1", "0"}) {
    SCOPED_TRACE(std::string("TAVONEL_ENGINE_GPU_DECODE=") + inside);
    ::setenv("TAVONEL_ENGINE_GPU_DECODE", inside, 1);  // the engine inherits it
    Engine e;
    e.send(R"({"cmd":"previews","width":160,"height":90,"fps":30})");
    auto pv = e.next("previews_ready");
    ASSERT_TRUE(pv) << e.allText();
    auto previews = sys::openSection((*pv)["os_name"].get<std::string>(), (*pv)["bytes"].get<uint64_t>(), false);
    ASSERT_TRUE(previews) << previews.error;
    e.send(R"({"cmd":"switcher_start","fps_num":60,"fps_den":1,"monitor_fps":120})");
    json open = {{"cmd", "source_open"}, {"id", "s1"},           {"ffmpeg", enginetest::ffmpegPath()},
                 {"input", {"-re", "-i", "file:" + clip}},     {"max_width", 160}, {"max_height", 90},
                 {"audio", true}};
    e.send(open.dump());
    e.send(R"({"cmd":"switcher_set","program":"s1"})");

    const uint32_t w = (*previews)->load32(8), h = (*previews)->load32(12);
    const uint64_t stride = (static_cast<uint64_t>(w) * h * 4 + 124) & ~63ull;
    const uint8_t* program = (*previews)->data() + 64 + protocol::kProgramPreviewSlot * stride + 64;
    std::vector<steady_clock::time_point> flashes, beeps;
    bool lit = false;
    uint32_t quiet = 48000;  // frames of silence since the last loud one
    int lane = -1;
    uint32_t read = 0;
    auto until = steady_clock::now() + seconds(15);  // the clip lasts 5 s
    while ((flashes.size() < 7 || beeps.size() < 7) && steady_clock::now() < until) {
      auto now = steady_clock::now();
      uint8_t luma = program[(h / 2 * w + w / 2) * 4];
      if (!lit && luma > 200) flashes.push_back(now);
      if (luma > 200) lit = true;
      if (luma < 50) lit = false;
      if (lane < 0 && (lane = e.laneOf("s1")) >= 0) read = e.lanes->load32(protocol::audio_lane_offset(lane));
      if (lane >= 0) {
        for (uint32_t wc = e.lanes->load32(protocol::audio_lane_offset(lane)); read != wc; ++read) {
          bool loud = std::fabs(e.sample(lane, read)) > 0.2f;
          if (loud && quiet > 4800) beeps.push_back(now);
          quiet = loud ? 0 : quiet + 1;
        }
      }
      std::this_thread::sleep_for(microseconds(500));
    }
    // Each flash goes with the beep that came last before it (a flash on a busy machine may be missed).
    std::vector<double> leads;
    for (auto f : flashes) {
      std::optional<double> lead;
      for (auto b : beeps)
        if (b <= f + milliseconds(100)) lead = duration<double, std::milli>(f - b).count();
      if (lead && *lead < 250) leads.push_back(*lead);
    }
    ASSERT_GE(leads.size(), 4u) << flashes.size() << " flashes, " << beeps.size() << " beeps\n" << e.allText();
    std::sort(leads.begin(), leads.end());
    const double median = leads[leads.size() / 2];
    std::printf("the tone reached its lane %.1f ms (median; %.1f to %.1f) before the flash reached Program\n", median,
                leads.front(), leads.back());
    // 40 ms of lead; the picture then waits for its tick (16.7 ms at 60), is composed, and reaches Program's
    // cell through the monitors' read-back and the previews period, later on a busy machine. Without the
    // lead the beeps would come with their flashes, without sync control 200 ms early.
    EXPECT_GT(median, 20.0);
    EXPECT_LT(median, 180.0);
  }
  ::unsetenv("TAVONEL_ENGINE_GPU_DECODE");
}

TEST(EngineSound, ExclusiveCaptureFeedsALaneAndAVanishedDeviceIsReportedWithItsSentence) {
  systest::TempFolder dir("snd-cap");
  std::string devices = dir.str("devices.txt");
  std::ofstream(devices) << "capture mic channels=2 rates=44100 tone=440 name=Desk Mic\n"
                            "render spk channels=2 rates=48000 name=Studio Speakers\n";
  setenv("TAVONEL_SOUND_SIM", devices.c_str(), 1);
  Engine e;
  unsetenv("TAVONEL_SOUND_SIM");

  e.send(R"({"cmd":"audio_devices"})");
  auto list = e.next("audio_devices");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->dump(),
            R"({"capture":[{"channels":2,"id":"mic","name":"Desk Mic"}],"event":"audio_devices","render":[{"channels":2,"id":"spk","name":"Studio Speakers"}]})");

  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1,"monitor_fps":15})");
  e.send(R"({"cmd":"capture_open","id":"ch:x1","device":"mic","pair":0})");
  auto log = e.next("log");
  while (log && (*log)["id"] != "ch:x1") log = e.next("log");
  ASSERT_TRUE(log) << e.allText();
  EXPECT_EQ((*log)["line"], "audio input (exclusive): 44100 Hz, 2 channels, F32, 441 frames per period, channels 1-2");
  // Nobody reads the lane: the engine keeps writing it and the switcher keeps its pace.
  auto s1 = e.next("switcher_stats");
  auto s2 = e.next("switcher_stats");
  ASSERT_TRUE(s1 && s2);
  EXPECT_GT((*s2)["frames"].get<int64_t>(), 0);
  int lane = e.laneOf("ch:x1");
  ASSERT_GE(lane, 0);
  uint32_t wc = e.lanes->load32(protocol::audio_lane_offset(lane));
  EXPECT_GT(wc, 48000u);  // more than a second of it, at 48 kHz
  float peak = 0;
  for (uint32_t i = wc - 4800; i != wc; ++i) peak = std::max(peak, std::fabs(e.sample(lane, i)));
  EXPECT_NEAR(peak, 0.5f, 0.02f);

  e.send(R"({"cmd":"capture_close","id":"ch:x1"})");
  auto closed = e.next("capture");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->dump(), R"({"error":null,"event":"capture","id":"ch:x1","ok":true})");

  std::ofstream(devices) << "render spk channels=2 rates=48000 name=Studio Speakers\n";
  e.send(R"({"cmd":"capture_open","id":"ch:x1","device":"mic","pair":0})");
  auto gone = e.next("capture");
  ASSERT_TRUE(gone);
  EXPECT_EQ((*gone)["ok"], false);
  EXPECT_EQ((*gone)["error"], "no sound device has the id \"mic\"");
  e.send(R"({"cmd":"wasapi_output","device":"nowhere"})");
  auto out = e.next("wasapi_output");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->dump(), R"({"device":"nowhere","error":"no sound device has the id \"nowhere\"","event":"wasapi_output","ok":false})");
}
