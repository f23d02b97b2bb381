// Sound through the real tavonel-engine process: a clip's tone leaves for its lane ahead of its picture
// on Program, and exclusive captures, device lists and a vanished device answer over the pipes.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "main/tests/engine_events.h"
#include "protocol/sections.h"
#include "sys/section.h"

using namespace std::chrono;
using json = nlohmann::json;

namespace {

class Engine : public enginetest::RigEngine {
 public:
  Engine() : enginetest::RigEngine({"--width", "160", "--height", "90", "--shm", enginetest::uniqueName("tvn-snd-", "")}) {
    auto ready = next("ready");
    if (!ready) throw std::runtime_error("no ready");
    lanes = enginetest::openSoundLanes(*ready);
  }
  // The lane that carries `key`, or -1.
  int laneOf(const std::string& key) const {
    return enginetest::laneCarrying(*lanes, key);
  }
  float sample(int lane, uint32_t frame) const {
    float v;
    std::memcpy(&v, lanes->data() + protocol::audio_lane_offset(lane) + 64 + (frame % 48000) * 8, 4);
    return v;
  }
  std::shared_ptr<sys::Section> lanes;
};

}  // namespace

// The clip carries its own clock in both streams: every picture shows its frame number as eleven black
// and white bars, and every half second a beep starts whose pitch tells which half second it is. The
// lane's write counter numbers the sound the engine has released, so one look at Program's cell and at
// that counter, taken together, tells how far the sound on its way is ahead of the picture on Program,
// whenever the look is taken: a test thread that a busy machine wakes late takes its looks later, not
// wrong ones.
TEST(EngineSound, AClipsToneLeavesForItsLaneFortyMillisecondsAheadOfItsPicture) {
  systest::TempFolder dir("snd-sync");
  std::string clip = dir.str("clock.mkv");
  constexpr int kFps = 60, kBits = 11;
  constexpr double kSeconds = 12;
  // Half second k (from the third on) begins with 100 ms of 500 + 100 k Hz, starting at phase 0.
  const std::string beep = "lt(mod(t,0.5),0.1)*gte(t,1.5)";
  ASSERT_TRUE(enginetest::runFfmpeg(
      {"-f", "lavfi", "-i",
       "color=c=black:s=160x90:r=60:d=12,geq=lum='255*mod(floor(N/pow(2,floor(X*11/W))),2)':cb=128:cr=128", "-f",
       "lavfi", "-i", "aevalsrc='0.5*sin(2*PI*(500+100*floor(2*t))*t)*" + beep + "':s=48000:d=12", "-c:v",
       "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", clip}));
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
    e.send(enginetest::sourceOpen("s1", enginetest::ffmpegPath(), {"-re", "-i", "file:" + clip}, true, 160, 90));
    e.send(R"({"cmd":"switcher_set","program":"s1"})");

    const sys::Section& cells = **previews;
    const uint32_t w = cells.load32(8), h = cells.load32(12);
    const uint64_t stride = (static_cast<uint64_t>(w) * h * 4 + 124) & ~63ull;
    const uint64_t cell = 64 + protocol::kProgramPreviewSlot * stride;
    // The frame number Program's cell shows, or none while it shows something else.
    auto frameOnProgram = [&]() -> std::optional<int> {
      const uint8_t* px = cells.data() + cell + 64;
      int n = 0;
      for (int b = 0; b < kBits; ++b) {
        uint8_t luma = px[(h / 2 * w + (2 * b + 1) * w / (2 * kBits)) * 4];
        if (luma > 50 && luma < 200) return std::nullopt;
        if (luma >= 200) n |= 1 << b;
      }
      return n;
    };
    struct Beep {
      uint32_t at;  // the lane frame it starts on
      int crossings = 0;
    };
    std::vector<Beep> beeps;    // the last one may still be sounding
    std::vector<double> leads;  // ms, one for each look
    std::set<uint32_t> beepsUsed;  // the beeps that placed a look
    uint32_t quiet = 48000;  // frames of silence since the last loud one
    float last = 0;
    int lane = -1;
    uint32_t read = 0;
    // The time a whole beep places the lane frame at, in seconds of the clip.
    auto clipTimeOf = [&](const Beep& b, uint32_t frame) -> std::optional<double> {
      const int k = static_cast<int>(std::lround((b.crossings / 0.2 - 500) / 100));  // 2 f x 100 ms crossings
      if (k < 3 || k >= 2 * kSeconds) return std::nullopt;
      return k * 0.5 + static_cast<uint32_t>(frame - b.at) / 48000.0;
    };
    // Sound that cannot be told apart when read from the lane is left behind: the test reads on from
    // what the ring still holds, and the beeps found so far no longer place what comes after.
    auto until = steady_clock::now() + seconds(static_cast<int>(kSeconds) + 15);
    while ((leads.size() < 200 || beepsUsed.size() < 6) && steady_clock::now() < until) {
      if (lane < 0 && (lane = e.laneOf("s1")) >= 0) read = e.lanes->load32(protocol::audio_lane_offset(lane));
      if (lane < 0) {
        std::this_thread::sleep_for(milliseconds(1));
        continue;
      }
      const uint64_t counter = protocol::audio_lane_offset(lane);
      uint32_t wc = e.lanes->load32(counter);
      if (wc - read > 40000) {
        read = wc - 40000;
        beeps.clear();
        quiet = 0;  // a beep read from its middle is not one
      }
      for (; read != wc; ++read) {
        const float v = e.sample(lane, read);
        const bool loud = std::fabs(v) > 0.2f;
        if (loud && quiet > 4800) beeps.push_back({read});
        if (!beeps.empty() && read - beeps.back().at < 4800 && (v < 0) != (last < 0)) ++beeps.back().crossings;
        quiet = loud ? 0 : quiet + 1;
        last = v;
      }
      // One look: the cell's picture and the sound released by then, between two reads of the cell's
      // sequence that agree and are even (no picture written meanwhile). Frame 0 is never on Program
      // while a beep places the sound: all bars black is a Program that does not show the clip.
      const uint32_t before = cells.load32(cell);
      const uint32_t released = e.lanes->load32(counter);
      const auto frame = frameOnProgram();
      if (before % 2 == 0 && cells.load32(cell) == before && frame && *frame > 0) {
        // The newest beep read whole, no more than a second before the released sound.
        for (size_t i = beeps.size(); i-- > 0;) {
          const Beep& b = beeps[i];
          if (read - b.at < 4800) continue;
          if (released - b.at > 48000) break;
          if (auto sound = clipTimeOf(b, released)) {
            leads.push_back((*sound - *frame / static_cast<double>(kFps)) * 1000.0);
            beepsUsed.insert(b.at);
          }
          break;
        }
      }
      std::this_thread::sleep_for(microseconds(500));
    }
    ASSERT_GE(leads.size(), 20u) << beeps.size() << " beeps\n" << e.allText();
    std::sort(leads.begin(), leads.end());
    const double median = leads[leads.size() / 2];
    std::printf("the sound on its way was %.1f ms (median of %zu looks; %.1f to %.1f) ahead of Program's picture\n",
                median, leads.size(), leads.front(), leads.back());
    // 40 ms of lead; the picture then waits for its tick (16.7 ms at 60), is composed, and reaches Program's
    // cell through the monitors' read-back and the previews period, later on a busy machine. Without the
    // lead the sound would go with its picture, without sync control 200 ms early.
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
