// Sources' picture effects ("source_fx") drawn on Program by the real engine: a red screen keyed over a
// blue picture, by the look's chroma key and by the feed's key, a positioned look and removing effects.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "switcher/tests/engine_proc.h"

namespace {

using namespace switcher_test;
using nlohmann::json;

constexpr uint32_t kLooksW = 160, kLooksH = 90;

bool isBlack(Rgb c) { return c.r < 30 && c.g < 30 && c.b < 30; }

// A look that leaves the picture as it is: contrast, saturation and alpha 1, white level 1.
json neutralConsts() {
  json c = json::array();
  for (int i = 0; i < 52; ++i) c.push_back(0.0);
  c[4] = c[5] = c[6] = c[9] = 1.0;
  return c;
}

json lookCommand(const std::string& id, const json& look) {
  return {{"cmd", "source_fx"}, {"id", id}, {"fx", nullptr}, {"regions", json::array()}, {"look", look}};
}

// The look's chroma key on red, with spill suppression and four-neighbour edge smoothing, the frame
// where the source has it.
json redKeyLook() {
  json c = neutralConsts();
  c[11] = 1;
  c[44] = 1.0, c[45] = 0.0, c[46] = 0.0;
  c[47] = 0.2, c[48] = 0.045, c[49] = 0.4, c[35] = 1;
  return {{"consts", c}, {"crop", {0, 0, 0, 0}}, {"aspect", "source"}, {"pos", false},
          {"zoom", {1, 1}},   {"pan", {0, 0}},       {"rot", 0},           {"effects", json::array()}};
}

class LooksEngine : public ProgramShots {
 protected:
  LooksEngine() : ProgramShots("lk") {}
  void SetUp() override {
    if (ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(makeColourClip((tmp / "red.mp4").string(), "red"));
    ASSERT_TRUE(makeColourClip((tmp / "blue.mp4").string(), "blue"));
    ASSERT_TRUE(startEngine());
    e->send(R"({"cmd":"switcher_start","fps_num":25,"fps_den":1,"monitor_fps":15})");
    e->send(openLine("s1", (tmp / "blue.mp4").string()));
    e->send(openLine("s2", (tmp / "red.mp4").string()));
    ASSERT_TRUE(awaitOpened(*e, 2));
    e->send(R"({"cmd":"switcher_set","program":"s1"})");
    ASSERT_TRUE(waitFor([](const Shot& s) { return isBlue(s.at(80, 45)); }, 20000));
    // The red screen over it, as a source overlay.
    e->send(R"({"cmd":"source_overlays","ids":["s2"]})");
    ASSERT_TRUE(waitFor([](const Shot& s) { return isRed(s.at(80, 45)); }, 20000));
  }
};

TEST_F(LooksEngine, RedScreenKeyedOverBlueShowsBlue) {
  auto everywhereBlue = [](const Shot& s) {
    return isBlue(s.at(80, 45)) && isBlue(s.at(5, 5)) && isBlue(s.at(154, 84));
  };
  json look = redKeyLook();
  e->send(lookCommand("s2", look).dump());
  EXPECT_TRUE(waitFor(everywhereBlue, 20000));

  // The empty command removes the effects: red again.
  e->send(lookCommand("s2", nullptr).dump());
  EXPECT_TRUE(waitFor([](const Shot& s) { return isRed(s.at(80, 45)); }, 20000));

  // The feed's own key does the same through the layer program.
  json fx = {{"key_on", true}, {"key", {1, 0, 0}}, {"similarity", 0.4}, {"smoothness", 0.1}, {"spill", 0.15},
             {"lift", {0, 0, 0}}, {"gamma", {1, 1, 1}}, {"gain", {1, 1, 1}}, {"contrast", 1}, {"pivot", 0.5},
             {"saturation", 1}, {"temp", 0}, {"tint", 0}};
  e->send(json({{"cmd", "source_fx"}, {"id", "s2"}, {"fx", fx}, {"regions", json::array()}, {"look", nullptr}}).dump());
  EXPECT_TRUE(waitFor(everywhereBlue, 20000));
}

TEST_F(LooksEngine, PositionedLookPlacesTheFrame) {
  e->send(R"({"cmd":"source_overlays","ids":[]})");
  ASSERT_TRUE(waitFor([](const Shot& s) { return isBlue(s.at(80, 45)); }, 20000));
  // Half size in the top-right quarter, letterboxed: black elsewhere.
  json look = {{"consts", neutralConsts()}, {"crop", {0, 0, 0, 0}}, {"aspect", "letterbox"}, {"pos", true},
               {"zoom", {0.5, 0.5}},       {"pan", {0.5, 0.5}},   {"rot", 0},                {"effects", json::array()}};
  e->send(lookCommand("s1", look).dump());
  EXPECT_TRUE(waitFor([](const Shot& s) { return isBlue(s.at(120, 22)) && isBlack(s.at(40, 67)) && isBlack(s.at(40, 22)); },
                      20000));
  // A look whose alpha multiplier is 0 (empty numbers) draws nothing.
  look["consts"] = json::array();
  look["pos"] = false;
  e->send(lookCommand("s1", look).dump());
  EXPECT_TRUE(waitFor([](const Shot& s) { return isBlack(s.at(120, 22)) && isBlack(s.at(80, 45)); }, 20000));
}

// A source keeps its look inside a composite (a Layers input), laid out in its part's box: the red
// screen in the right half keyed out over the blue picture, then placed by its look in the box.
TEST_F(LooksEngine, ASourceInACompositeKeepsItsLook) {
  e->send(R"({"cmd":"source_overlays","ids":[]})");
  e->send(R"({"cmd":"composite_set","id":"c1","parts":[{"src":"s1","rect":[0,0,1,1],"fit":true},)"
          R"({"src":"s2","rect":[0.5,0,0.5,1],"stretch":true}]})");
  e->send(R"({"cmd":"switcher_set","program":"c1"})");
  ASSERT_TRUE(waitFor([](const Shot& s) { return isBlue(s.at(40, 45)) && isRed(s.at(120, 45)); }, 20000));
  json look = redKeyLook();
  e->send(lookCommand("s2", look).dump());
  EXPECT_TRUE(waitFor([](const Shot& s) { return isBlue(s.at(120, 45)) && isBlue(s.at(150, 5)) && isBlue(s.at(40, 45)); },
                      20000));
  // Half size in the top-right quarter of its box, letterboxed in the box: black in the rest of the
  // right half, the blue picture still in the left.
  look["consts"] = neutralConsts();
  look["aspect"] = "letterbox";
  look["pos"] = true;
  look["zoom"] = {0.5, 0.5};
  look["pan"] = {0.5, 0.5};
  e->send(lookCommand("s2", look).dump());
  EXPECT_TRUE(waitFor([](const Shot& s) { return isRed(s.at(140, 22)) && isBlack(s.at(100, 67)) && isBlue(s.at(40, 45)); },
                      20000));
}

TEST_F(LooksEngine, BlurTransitionMidwayDiffersFromAFade) {
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-t", "3", "-c:v", "libx264", "-preset",
                         "ultrafast", "-pix_fmt", "yuv420p", (tmp / "pattern.mp4").string()}));
  e->send(openLine("s3", (tmp / "pattern.mp4").string()));
  ASSERT_TRUE(e->lineStarting(R"({"event":"source_opened")"));
  e->send(R"({"cmd":"source_overlays","ids":[]})");
  e->send(R"({"cmd":"switcher_set","program":"s3"})");
  ASSERT_TRUE(waitFor([](const Shot& s) { return !isBlue(s.at(80, 45)) && !isRed(s.at(80, 45)); }, 20000));
  // How much the picture changes from one pixel to the next, over every row.
  auto edges = [](const Shot& s) {
    double sum = 0;
    for (uint32_t y = 0; y < kLooksH; ++y)
      for (uint32_t x = 0; x + 1 < kLooksW; ++x) {
        Rgb a = s.at(x, y), b = s.at(x + 1, y);
        sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      }
    return sum;
  };
  e->send(R"({"cmd":"tbar","to":"s1","kind":"fade","p":0.5})");
  std::this_thread::sleep_for(milliseconds(300));
  Shot fade = shot();
  ASSERT_TRUE(fade.ok());
  e->send(R"({"cmd":"tbar","to":"s1","kind":"blur","p":0.5})");
  std::this_thread::sleep_for(milliseconds(300));
  Shot blur = shot();
  ASSERT_TRUE(blur.ok());
  EXPECT_LT(edges(blur), 0.6 * edges(fade));
  // Both are half way to blue.
  EXPECT_GT(blur.at(80, 45).b, 60);
}

}  // namespace
