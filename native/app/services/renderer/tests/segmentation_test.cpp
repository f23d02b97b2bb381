// The background blur's segmentation frames and person masks on the main program's side: when a frame may
// go, what the 256 x 144 frame holds, and what the renderer's answers turn into.
#include <gtest/gtest.h>

#include "app/services/renderer/segmentation.h"
#include "sys/base64.h"

namespace {

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::renderer;

TEST(Segmentation, FramesGoAfterTheGapAndOnlyOnceTheMaskIsBackOrTheWaitIsOver) {
  struct Case {
    const char* what;
    bool sent;
    int64_t last, now;
    bool due;
  };
  const Case cases[] = {
      {"the first frame", false, -1, 5, true},
      {"mask back, within the gap", false, 1000, 1065, false},
      {"mask back, after the gap", false, 1000, 1066, true},
      {"mask not back, before the wait", true, 1000, 1999, false},
      {"mask not back, the wait over", true, 1000, 2000, true},
  };
  for (const Case& c : cases) {
    SegmentationSource s;
    s.frameSent = c.sent;
    s.lastFrameMs = c.last;
    EXPECT_EQ(segmentationDue(s, c.now), c.due) << c.what;
  }
}

TEST(Segmentation, MasksComeLessOftenWhileProgramHasLateTicksAndComeBackAfter) {
  // The engine's seconds one after another: its count and ticks late; the gap after each.
  struct Second {
    int64_t events, late, gap;
  };
  const Second seconds[] = {
      {1, 0, 66},    // Program on time: every mask the segmenter can give
      {2, 0, 66},    //
      {3, 1, 132},   // a late tick: the gap doubles
      {3, 1, 132},   // the same statistics again change nothing
      {4, 8, 264},   //
      {5, 5, 528},   //
      {6, 3, 1000},  // at most a second: no slower than a lost mask is given up
      {7, 2, 1000},  //
      {8, 0, 533},   // none late: half the way back
      {9, 0, 299},   //
      {1, 0, 182},   // a new engine counts from 1 again
      {2, 0, 124}, {3, 0, 95}, {4, 0, 80}, {5, 0, 73}, {6, 0, 69}, {7, 0, 67}, {8, 0, 66},
  };
  BackgroundMasks table;
  table.sources["cam"];
  for (const Second& s : seconds) {
    paceSegmentation(table, s.events, s.late);
    EXPECT_EQ(table.gapMs, s.gap) << "second " << s.events << ", " << s.late << " late";
  }
  // A frame waits for the gap of its time.
  SegmentationSource source;
  source.lastFrameMs = 1000;
  EXPECT_FALSE(segmentationDue(source, 1400, 500));
  EXPECT_TRUE(segmentationDue(source, 1500, 500));
}

TEST(Segmentation, TheFrameAveragesTwoByTwoSamplesOfTheGridInRgbaOrder) {
  // 1024 x 576: the grid samples every other pixel, so each output pixel is the mean of the pixels at
  // (4x, 4y), (4x + 2, 4y), (4x, 4y + 2) and (4x + 2, 4y + 2). Blue carries x / 4, green y / 4, red
  // 7 at even rows of the grid and 9 at odd ones (mean 8), alpha 0.
  const int w = 1024, h = 576;
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bgra.data() + (size_t(y) * w + x) * 4;
      p[0] = static_cast<uint8_t>(x / 4);
      p[1] = static_cast<uint8_t>(y / 4);
      p[2] = (y / 2) % 2 ? 9 : 7;
      p[3] = 0;
    }
  const std::vector<uint8_t> out = segmentationPixels(bgra.data(), w, h, true);
  ASSERT_EQ(out.size(), size_t(256) * 144 * 4);
  for (auto [x, y] : {std::pair{0, 0}, {17, 33}, {255, 143}}) {
    const uint8_t* o = out.data() + (size_t(y) * 256 + x) * 4;
    EXPECT_EQ(o[0], 8) << x << "," << y;
    EXPECT_EQ(o[1], y) << x << "," << y;
    EXPECT_EQ(o[2], x) << x << "," << y;
    EXPECT_EQ(o[3], 255);
  }

  // A picture smaller than the grid: samples held inside it, RGBA kept in its order.
  const uint8_t one[4] = {10, 20, 30, 40};
  const std::vector<uint8_t> tiny = segmentationPixels(one, 1, 1, false);
  ASSERT_EQ(tiny.size(), size_t(256) * 144 * 4);
  EXPECT_EQ(tiny[0], 10);
  EXPECT_EQ(tiny[2], 30);
  EXPECT_EQ(tiny[tiny.size() - 2], 30);
  EXPECT_EQ(tiny[tiny.size() - 1], 255);
  EXPECT_TRUE(segmentationPixels(nullptr, 0, 0, false).empty());

  const json post = segmentationPost("cam", tiny);
  EXPECT_EQ(post["type"], "bg-seg");
  EXPECT_EQ(post["key"], "cam");
  EXPECT_EQ(post["w"], 256);
  EXPECT_EQ(post["h"], 144);
  EXPECT_EQ(sys::base64Decode(post["data"].get<std::string>()), tiny);
  EXPECT_EQ(forgetPost("cam"), (json{{"type", "bg-forget"}, {"key", "cam"}}));
}

TEST(Segmentation, MasksOfKnownSourcesGoToTheEngineAndTheStartErrorIsSaidOnce) {
  BackgroundMasks table;
  table.sources["cam"].frameSent = true;
  table.sources["cam"].lastFrameMs = 100;
  std::vector<json> sent;
  auto send = [&sent](const json& c) { sent.push_back(c); };
  Notices notices;

  takeMasks(table,
            {{{"key", "cam"}, {"w", 256}, {"h", 144}, {"data", "AAAA"}},
             {{"key", "other"}, {"w", 256}, {"h", 144}, {"data", "AAAA"}},  // blur went off meanwhile
             {{"key", "cam"}, {"w", 0}, {"h", 144}, {"data", "AAAA"}},
             {{"key", "cam"}, {"w", 4}, {"h", 1}, {"data", 5}}},
            send, notices);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (json{{"cmd", "source_bg_mask"}, {"id", "cam"}, {"w", 256}, {"h", 144}, {"data", "AAAA"}}));
  EXPECT_FALSE(table.sources["cam"].frameSent);
  EXPECT_TRUE(table.sources["cam"].firstMaskLogged);
  EXPECT_TRUE(table.started);
  EXPECT_EQ(table.sources.count("other"), 0u);

  // Two masks of one source in a frame: only the newer reaches the engine, beside the other source's.
  table.sources.try_emplace("desk");
  takeMasks(table,
            {{{"key", "cam"}, {"w", 256}, {"h", 144}, {"data", "OLD="}},
             {{"key", "desk"}, {"w", 256}, {"h", 144}, {"data", "DESK"}},
             {{"key", "cam"}, {"w", 256}, {"h", 144}, {"data", "NEW="}},
             {{"key", "cam"}, {"w", 256}, {"h", 144}, {"data", 7}}},
            send, notices);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1]["id"], "cam");
  EXPECT_EQ(sent[1]["data"], "NEW=");
  EXPECT_EQ(sent[2]["id"], "desk");
  sent.resize(1);

  // While the engine is not ready the mask is not sent, but the frame counts as answered.
  table.sources["cam"].frameSent = true;
  takeMasks(table, {{{"key", "cam"}, {"w", 256}, {"h", 144}, {"data", "AAAA"}}}, nullptr, notices);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_FALSE(table.sources["cam"].frameSent);
  EXPECT_TRUE(notices.empty());

  // The segmenter could not start: one notice, whatever else the page answers after.
  takeMasks(table, {{{"key", "cam"}, {"error", "the person segmenter is not installed"}}}, send, notices);
  takeMasks(table, {{{"key", "cam"}, {"error", "the person segmenter is not installed"}}, {{"key", "x"}, {"error", "else"}}},
            send, notices);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Background blur is not available");
  EXPECT_EQ(notices[0].body, "the person segmenter is not installed");
  EXPECT_EQ(notices[0].level, 2);
  EXPECT_EQ(table.error, "the person segmenter is not installed");

  BackgroundMasks bare;
  takeMasks(bare, {{{"key", "cam"}, {"error", 3}}}, send, notices);
  EXPECT_EQ(bare.error, "the segmenter could not start");
}

}  // namespace
