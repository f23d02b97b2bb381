// What the outputs page says of each screen output, and where a multiview and a 16:9 picture go.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/platform/outputs/screen_plans.h"

namespace {

using nlohmann::json;
using namespace tavonel::platform;

// Builds a row of n displays from left to right, numbered from 1, with the main window on display
// 1. displays(3) has left edges 0, 1920 and 3840, so "all" can only mean displays 2 and 3.
std::vector<DisplayInfo> displays(int n) {
  std::vector<DisplayInfo> out;
  for (int i = 1; i <= n; ++i) out.push_back({i, {1920 * (i - 1), 0, 1920, 1080}, i == 1});
  return out;
}

TEST(ScreenOutputStatus, FollowsTheRecordAndTheConnectedDisplays) {
  struct Case {
    const char* record;
    int displays;
    const char* state;
    const char* text;
  };
  // "On 1 screen" is the wording for "all", even with a single display left, while a numbered
  // display or a window gives "On screen". 2.0 parses as a float and "2" as a string, so neither
  // matches display 2. A record that is no object, or whose "enabled" is not a true boolean,
  // counts as off.
  const Case cases[] = {
      {R"({"enabled": true, "display": "all"})", 1, "warn", "No other display"},
      {R"({"enabled": true, "display": "all", "mode": "window"})", 1, "live", "On screen"},
      {R"({"enabled": true, "display": "all"})", 2, "live", "On 1 screen"},
      {R"({"enabled": true, "display": "all"})", 3, "live", "On 2 screens"},
      {R"({"enabled": true, "display": 2})", 2, "live", "On screen"},
      {R"({"enabled": true, "display": 3})", 2, "warn", "Display disconnected"},
      {R"({"enabled": true, "display": 2.0})", 2, "warn", "Display disconnected"},
      {R"({"enabled": true, "display": "2"})", 2, "warn", "Display disconnected"},
      {R"({"enabled": true})", 2, "warn", "Display disconnected"},
      {R"({"enabled": false, "display": 1})", 2, "", "Off"},
      {R"({"enabled": "yes", "display": 1})", 2, "", "Off"},
      {R"([1, 2])", 2, "", "Off"},
  };
  for (const Case& c : cases) {
    const ScreenOutputStatus s = screenOutputStatus(json::parse(c.record), displays(c.displays));
    EXPECT_EQ(s.state, c.state) << c.record << " on " << c.displays;
    EXPECT_EQ(s.text, c.text) << c.record << " on " << c.displays;
  }
}

TEST(ScreenOutputStatus, CountsOnlyEnabledRecords) {
  const json list = json::parse(R"([{"id": "a", "enabled": true, "display": 1},
                                    {"id": "b", "enabled": true, "display": 5},
                                    {"id": "c", "enabled": false, "display": 7},
                                    {"id": "d", "enabled": true, "display": "all"}, 4])");
  // Record a is live on display 1 and d on display 2. Record b names a missing display, so it
  // alone makes the next check true; c is disabled, and the bare 4 is skipped without an error.
  EXPECT_EQ(countLiveScreenOutputs(list, displays(2)), 2);
  EXPECT_TRUE(anyScreenOutputNotLive(list, displays(2)));
  const json off = json::parse(R"([{"enabled": false, "display": 9}, {"display": 9}])");
  EXPECT_EQ(countLiveScreenOutputs(off, displays(1)), 0);
  EXPECT_FALSE(anyScreenOutputNotLive(off, displays(1)));
  EXPECT_EQ(countLiveScreenOutputs(json::object(), displays(1)), 0);
  EXPECT_FALSE(anyScreenOutputNotLive(json("x"), displays(1)));
}

TEST(MultiviewLayout, BoxesAndTileGridFollowTheInputCount) {
  const MultiviewLayout none = multiviewLayout(1920, 1080, 0);
  // Two boxes share the width with a gap of 4: (1920 - 4) / 2 = 958, and 958 * 9 / 16 = 538.875.
  // The right box starts at 958 + 4 = 962.
  EXPECT_FLOAT_EQ(none.boxHeight, 538.875f);
  EXPECT_FLOAT_EQ(none.leftBox.width, 958.f);
  EXPECT_FLOAT_EQ(none.boxInset, 0.f);
  EXPECT_FLOAT_EQ(none.rightBox.x, 962.f);
  EXPECT_TRUE(none.tiles.empty());

  struct Case {
    int inputs, columns, rows;
  };
  // Tiles start at 538.875 + 4 = 542.875, which leaves 537.125. Six inputs in 4 columns would need
  // two rows of 268.3 plus a gap, 540.6 in all; 5 columns need only 432.4.
  for (const Case c : {Case{4, 4, 1}, Case{6, 5, 2}, Case{20, 7, 3}, Case{100, 12, 9}}) {
    const MultiviewLayout L = multiviewLayout(1920, 1080, c.inputs);
    ASSERT_EQ(L.tiles.size(), static_cast<size_t>(c.inputs));
    EXPECT_FLOAT_EQ(L.tiles[0].y, 542.875f) << c.inputs;
    // With 12 columns a cell is 156.33 wide, but nine rows must share 537.125, so a tile is at
    // most about 99.8 wide. The check below compares differences of x, where a tile's offset
    // inside its cell cancels out.
    const float cellWidth = (1920.f - (c.columns - 1) * 4.f) / c.columns;
    // The last tile of the first row and the first tile of the last row show the grid's shape.
    EXPECT_NEAR(L.tiles[c.columns - 1].x - L.tiles[0].x, (c.columns - 1) * (cellWidth + 4), 0.01) << c.inputs;
    // Four inputs fill a single row, so tiles[4] would be past the end.
    if (c.inputs > c.columns) {
      EXPECT_FLOAT_EQ(L.tiles[c.columns].x, L.tiles[0].x) << c.inputs;
    }
    const float lastRowTop = L.tiles[(c.rows - 1) * c.columns].y;
    EXPECT_NEAR(lastRowTop, 542.875f + (c.rows - 1) * (L.tiles[0].height + 4), 0.01) << c.inputs;
    EXPECT_LE(lastRowTop + L.tiles[0].height, 1080.01f) << c.inputs;
    EXPECT_NEAR(L.tiles[0].width / L.tiles[0].height, 16.f / 9.f, 1e-4) << c.inputs;
  }
  // Too little height below the boxes: no tiles at all.
  EXPECT_TRUE(multiviewLayout(1920, 90, 3).tiles.empty());
  EXPECT_FALSE(multiviewLayout(1920, 100, 3).tiles.empty());
}

TEST(Fit16x9, CentresTheLargestSixteenByNine) {
  const RectF square = fit16x9(0, 0, 1000, 1000);
  EXPECT_FLOAT_EQ(square.width, 1000.f);
  EXPECT_FLOAT_EQ(square.height, 562.5f);
  EXPECT_FLOAT_EQ(square.y, 218.75f);
  const RectF tall = fit16x9(10, 20, 1920, 800);
  // 1920 x 800 is wider than 16:9, so the height decides: the width becomes 1422.22, and the spare
  // 497.78 is split evenly, putting x near 258.89. The given origin (10, 20) has to be carried
  // into the result.
  EXPECT_NEAR(tall.x, 10 + (1920 - 800 * 16.f / 9.f) / 2, 0.01);
  EXPECT_FLOAT_EQ(tall.y, 20.f);
  EXPECT_FLOAT_EQ(tall.height, 800.f);
}

}  // namespace
