// Where the web-page window opens: centred on the main window's display, or where the operator left it,
// kept on a display that is there and no larger than it.
#include <gtest/gtest.h>

#include <optional>

#include "app/renderer/web_page_os_window.h"

namespace {

using tavonel::ui::WorkArea;

// Runs a table of displays and remembered bounds through the placement function and compares
// exactly: the centring halves come out whole, so no tolerance is needed.
TEST(WebPageWindowPlace, CentredOnTheMainWindowElseWhereItWasLeftAndAlwaysOnADisplay) {
  const std::vector<WorkArea> two = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* what;
    // Empty becomes a null pointer in the loop, which selects centring on main: (1920 - 1100) / 2
    // = 410 and (1040 - 720) / 2 = 160.
    std::optional<WorkArea> remembered;
    WorkArea main;
    std::vector<WorkArea> areas;
    WorkArea expected;
  };
  const Case cases[] = {
      {"centred on the main window", std::nullopt, {0, 0, 1920, 1040}, two, {410, 160, 1100, 720}},
      {"the main window on the second display", std::nullopt, {1920, 0, 1280, 1024}, two, {2010, 152, 1100, 720}},
      {"a small display cuts it down", std::nullopt, {0, 0, 1024, 600}, {{0, 0, 1024, 600}}, {0, 0, 1024, 600}},
      {"where it was left", WorkArea{2100, 300, 900, 500}, {0, 0, 1920, 1040}, two, {2100, 300, 900, 500}},
      {"left on a display that is gone", WorkArea{3500, 300, 900, 500}, {0, 0, 1920, 1040}, {{0, 0, 1920, 1040}},
       {1020, 300, 900, 500}},
      {"left larger than its display", WorkArea{1900, 10, 1600, 1200}, {0, 0, 1920, 1040}, two,
       {1920, 0, 1280, 1024}},
  };
  for (const Case& c : cases) {
    // Width and height go in already scaled; the scale of 1 only sets the grip for remembered
    // bounds, 18 pixels. Bounds left at x 3500 on a lost display end at 1920 - 900 = 1020.
    const WorkArea r = tavonel::webPageWindowPlace(c.remembered ? &*c.remembered : nullptr, c.main, 1100, 720, c.areas, 1);
    EXPECT_EQ(r.x, c.expected.x) << c.what;
    EXPECT_EQ(r.y, c.expected.y) << c.what;
    EXPECT_EQ(r.w, c.expected.w) << c.what;
    EXPECT_EQ(r.h, c.expected.h) << c.what;
  }
}

}  // namespace
