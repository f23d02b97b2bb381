#include "app/window/area_present.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace tavonel {

bool operator==(const PixelArea& a, const PixelArea& b) {
  return std::tie(a.x, a.y, a.width, a.height) == std::tie(b.x, b.y, b.width, b.height);
}

void PrintTo(const PixelArea& a, std::ostream* os) { *os << a.x << "," << a.y << " " << a.width << "x" << a.height; }

}  // namespace tavonel

namespace {

std::vector<tavonel::PixelArea> sorted(std::vector<tavonel::PixelArea> v) {
  std::sort(v.begin(), v.end(), [](const tavonel::PixelArea& a, const tavonel::PixelArea& b) {
    return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
  });
  return v;
}

}  // namespace

// Two monitors side by side with a narrow gap go out as one copy; areas far apart, or a box that would
// take in much more than they cover, stay apart; empty areas are dropped; a merge that makes a box close
// to a third area takes that one in too.
TEST(MergeAreas, JoinsOnlyAreasWhoseBoxIsLittleLargerThanThey) {
  using tavonel::PixelArea;
  struct Case {
    const char* what;
    std::vector<PixelArea> in, out;
  };
  const Case cases[] = {
      {"two monitors side by side", {{40, 500, 792, 445}, {850, 500, 792, 445}}, {{40, 500, 1602, 445}}},
      {"a card far below a monitor", {{40, 500, 792, 445}, {40, 20, 212, 119}}, {{40, 20, 212, 119}, {40, 500, 792, 445}}},
      {"two small areas in opposite corners", {{0, 0, 10, 10}, {990, 990, 10, 10}}, {{0, 0, 10, 10}, {990, 990, 10, 10}}},
      {"one inside the other", {{10, 10, 100, 100}, {20, 20, 5, 5}}, {{10, 10, 100, 100}}},
      {"empty ones dropped", {{0, 0, 0, 50}, {5, 5, 20, 0}, {7, 7, 3, 3}}, {{7, 7, 3, 3}}},
      {"a third taken in by the joined box",
       {{0, 0, 100, 100}, {100, 0, 100, 100}, {0, 100, 200, 100}},
       {{0, 0, 200, 200}}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sorted(tavonel::mergeAreas(c.in)), sorted(c.out));
  }
}
