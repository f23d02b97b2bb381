// Pictures shown late through the real engine: a generated source whose pictures carry their frame number
// in their brightness, on Program on time beside a copy of it 500 ms late, read back with "program_shot".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "switcher/tests/engine_proc.h"

namespace {

using namespace switcher_test;
using nlohmann::json;

// Frame n of the source has luma 16 + 5 (n mod 40): 40 steps apart enough to read back through the
// compositor, and more than the lag that is looked for.
constexpr int kCycle = 40;
const char* kCounter = "nullsrc=s=160x90:r=30,format=yuv420p,geq=lum='16+5*mod(N\\,40)':cb=128:cr=128";

int numberAt(const Shot& s, uint32_t x) {
  return static_cast<int>(std::lround(s.at(x, kShotH / 2).r / (255.0 / 219.0) / 5.0)) % kCycle;
}
// How many frames the right half is behind the left.
int lagOf(const Shot& s) { return (numberAt(s, kShotW / 4) - numberAt(s, 3 * kShotW / 4) + kCycle) % kCycle; }

class PictureDelayEngine : public ProgramShots {
 protected:
  PictureDelayEngine() : ProgramShots("late") {}
  void SetUp() override {
    if (ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  // The right half's lag over a few shots, once it has stopped growing; -1 when it never got there.
  int settledLag() {
    if (!waitFor([](const Shot& s) { return lagOf(s) >= 12 && lagOf(s) <= 18; }, 15000)) return -1;
    std::vector<int> lags;
    while (lags.size() < 9) {
      Shot s = shot();
      if (s.ok()) lags.push_back(lagOf(s));
    }
    std::sort(lags.begin(), lags.end());
    return lags[lags.size() / 2];
  }
};

TEST_F(PictureDelayEngine, ACopyHalfASecondLateLagsItsSourceByFifteenFrames) {
  ASSERT_TRUE(startEngine());
  e->send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  e->send(enginetest::sourceOpen("src", ffmpeg(), {"-re", "-f", "lavfi", "-i", kCounter}));
  ASSERT_TRUE(awaitOpened(*e, 1));
  auto part = [](const std::string& src, float x) {
    return json{{"src", src}, {"rect", {x, 0, 0.5, 1}}};
  };
  e->send(json{{"cmd", "switcher_set"}, {"program", "pair"}}.dump());

  // The copy an input's delayed copy is: a composite of the source, late by its own delay.
  e->send(json{{"cmd", "composite_set"}, {"id", "copy"}, {"parts", {{{"src", "src"}, {"rect", {0, 0, 1, 1}}}}}}.dump());
  e->send(R"({"cmd":"source_fx","id":"copy","delay_ms":500})");
  e->send(json{{"cmd", "composite_set"}, {"id", "pair"}, {"parts", {part("src", 0), part("copy", 0.5)}}}.dump());
  EXPECT_TRUE(e->lineStarting(R"({"event":"log","id":"src","line":"engine: shown 15 frames late"})"));
  const int copyLag = settledLag();
  EXPECT_GE(copyLag, 14);
  EXPECT_LE(copyLag, 16);

  // An input's own delay: an id answering for the source, late by its effects.
  e->send(R"({"cmd":"source_fx","id":"copy"})");
  e->send(R"({"cmd":"source_alias","id":"twin","to":"src"})");
  e->send(R"({"cmd":"source_fx","id":"twin","delay_ms":500})");
  e->send(json{{"cmd", "composite_set"}, {"id", "pair"}, {"parts", {part("src", 0), part("twin", 0.5)}}}.dump());
  const int ownLag = settledLag();
  EXPECT_GE(ownLag, 14);
  EXPECT_LE(ownLag, 16);

  // Without the delay both halves show the same picture again.
  e->send(R"({"cmd":"source_fx","id":"twin"})");
  EXPECT_TRUE(waitFor([](const Shot& s) { return lagOf(s) == 0; }, 5000));
}

}  // namespace
