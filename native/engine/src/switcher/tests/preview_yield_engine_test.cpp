// A heavy Preview in the real engine: Program keeps its rate and Preview's monitor is drawn less often.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "switcher/tests/engine_proc.h"

namespace {

using namespace switcher_test;
using nlohmann::json;

// Every Preview drawing made to take 150 ms (the engine's test aid), as a keyed 1080p input on a loaded
// machine did, with Program at 25 frames a second (40 ms a tick). The engine's own counts of the ticks
// it ran each second must stay near 25, where drawing Preview on every tick would hold it near 6, and
// Preview's monitor must still bring pictures.
TEST(PreviewYield, AHeavyPreviewLeavesProgramItsRate) {
  if (ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  systest::TempFolder tmp{"py"};
  ASSERT_TRUE(makeColourClip(tmp.str("red.mp4"), "red"));
  ASSERT_TRUE(makeColourClip(tmp.str("blue.mp4"), "blue"));
  ::setenv("TAVONEL_ENGINE_SLOW_PREVIEW_MS", "150", 1);
  EngineProc e({"--width", "160", "--height", "90", "--shm", uniqueBase("py")});
  ::unsetenv("TAVONEL_ENGINE_SLOW_PREVIEW_MS");
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  e.send(R"({"cmd":"switcher_start","fps_num":25,"fps_den":1,"monitor_fps":15})");
  e.send(openLine("red", tmp.str("red.mp4")));
  e.send(openLine("blue", tmp.str("blue.mp4")));
  ASSERT_TRUE(awaitOpened(e, 2));
  e.send(R"({"cmd":"previews","width":32,"height":18,"fps":15})");
  ASSERT_TRUE(e.lineStarting("{\"event\":\"previews_ready\""));
  e.send(R"({"cmd":"switcher_set","program":"red","preview":"blue"})");
  e.send(R"({"cmd":"monitor_textures"})");
  ASSERT_TRUE(e.lineStarting("{\"event\":\"monitor_textures\""));

  // Statistics from the second after the first Preview picture on, for eight seconds of the engine's own.
  int seconds_counted = 0, frames = 0, preview_pictures = 0, program_pictures = 0;
  bool preview_seen = false;
  const auto give_up = steady_clock::now() + seconds(60);
  while (seconds_counted < 8 && steady_clock::now() < give_up) {
    auto l = e.line(seconds(10));
    ASSERT_TRUE(l) << "the engine went quiet";
    if (l->rfind("{\"event\":\"monitor_frame\"", 0) == 0) {
      auto j = json::parse(*l);
      const std::string which = j["which"].get<std::string>();
      e.send(json({{"cmd", "monitor_release"}, {"which", which}, {"index", j["index"]}}).dump());
      if (which == "preview") {
        if (preview_seen) ++preview_pictures;
        preview_seen = true;
      } else if (preview_seen) {
        ++program_pictures;
      }
    } else if (l->rfind("{\"event\":\"switcher_stats\"", 0) == 0 && preview_seen) {
      frames += json::parse(*l)["frames"].get<int>();
      ++seconds_counted;
    }
  }
  ASSERT_EQ(seconds_counted, 8);
  EXPECT_GE(frames, 8 * 20) << "ticks run in 8 seconds";
  // Preview is drawn at a lower rate, but drawn: at least once a second, and less often than Program.
  EXPECT_GE(preview_pictures, 6);
  EXPECT_LT(preview_pictures, program_pictures);
  EXPECT_EQ(e.quit(), 0);
}

}  // namespace
