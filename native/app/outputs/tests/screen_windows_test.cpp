// Where a windowed screen output opens, and how its title is named and shortened.
#include <gtest/gtest.h>

#include "app/outputs/screen_windows.h"

namespace {

using namespace tavonel;

// Compares the placement and title helpers with fixed expected values; no window is created.
// Placement is checked field by field for three work areas, one of them with an origin away from
// zero.
TEST(ScreenOutputWindows, AWindowedOutputOpensCentredInTheWorkArea) {
  struct Case {
    platform::Rect work, expected;
  };
  // In the second case 1200 x 715 within 1280 x 1024 leaves 40 on either side and 154.5 above,
  // expected as 155.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, {320, 140, 1280, 760}},
      {{0, 0, 1280, 1024}, {40, 155, 1200, 715}},
      {{1920, 30, 1920, 1050}, {1920 + 320, 30 + 145, 1280, 760}},
  };
  for (const Case& c : cases) {
    const platform::Rect r = ui::windowedOutputPlacement(c.work);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST(ScreenOutputWindows, TitlesNameTheOutputAndShortenByBytes) {
  EXPECT_EQ(ui::screenOutputWindowTitle("Stage", "Program"), "Tavonel \xe2\x80\x94 Stage (Program)");
  // One unit a byte: the ellipsis counts 3.
  const auto bytes = [](const std::string& s) { return static_cast<float>(s.size()); };
  EXPECT_EQ(ui::elideTitle("Stage", 8, bytes), "Stage");
  EXPECT_EQ(ui::elideTitle("Stage left", 8, bytes), "Stage\xe2\x80\xa6");
  // The ellipsis alone is over the limit of 1, yet the first letter stays.
  EXPECT_EQ(ui::elideTitle("AB", 1, bytes), "A\xe2\x80\xa6");
}

}  // namespace
