// The week grid in the real `tavonel` on a private Xvfb, with the pointer moved through the window as a
// hand moves it (xdotool): a programme drawn out on an empty day gets the length it was dragged to, a
// programme dragged to another day and hour moves there, and its bottom edge dragged down makes it
// longer, also when the press is just outside the edge. The grid is found on the screen by the colour
// of the one programme the week starts with.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window/tests/program_screen.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class WeekGridScreen : public tavonel::testing::ProgramScreen {
 protected:
  json savedWeek() {
    std::ifstream in(dir / "data" / "settings.json");
    const json j = json::parse(in, nullptr, false);
    return j.is_object() && j.contains("schedule") ? j["schedule"]["blocks"] : json::array();
  }
  // The saved programme with the id; an empty object when there is none.
  json saved(const std::string& id) {
    for (const json& b : savedWeek())
      if (b.is_object() && b.value("id", "") == id) return b;
    return json::object();
  }
  // Press at the first point, move through the others a step at a time, let go at the last.
  void drag(const std::vector<std::pair<int, int>>& path) {
    std::vector<std::string> argv{"xdotool", "mousemove", std::to_string(path[0].first), std::to_string(path[0].second),
                                  "sleep", "0.4", "mousedown", "1", "sleep", "0.3"};
    for (size_t i = 1; i < path.size(); ++i)
      argv.insert(argv.end(), {"mousemove", std::to_string(path[i].first), std::to_string(path[i].second), "sleep",
                               "0.3"});
    argv.insert(argv.end(), {"sleep", "0.3", "mouseup", "1"});
    run(argv);
  }
};

}  // namespace

TEST_F(WeekGridScreen, DrawingOutMovingAndResizingFollowThePointer) {
  // Times are UTC in the program and here. The programme starts on the half hour before now, so the
  // grid, which first scrolls to show now a third of the way down, shows it and the three hours after.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const int S = std::clamp((utc.tm_hour * 60 + utc.tm_min) / 30 * 30, 120, 1140);
  const int home = (utc.tm_wday + 3) % 7;
  // Two other days: the programme drawn out on one must not stand in the way of the move to the other.
  // The week's first day has one neighbour only, so from there the move goes two days on.
  const int drawDay = home > 0 ? home - 1 : home + 1, moveDay = home == 0 ? home + 2 : home < 6 ? home + 1 : home - 2;
  pastFirstRun({{"tours", {{"off", true}}},
                {"pageBounds", {{"scheduler", {20, 20, 1400, 820}}}},
                {"schedule", {{"enabled", false},
                              {"blocks", {{{"id", "news"}, {"day", home}, {"start", S}, {"end", S + 60},
                                           {"title", "News"}, {"color", "#ff00ff"},
                                           {"source", {{"type", "manual"}}}}}}}}});
  ASSERT_TRUE(startProgram({}, {{"TAVONEL_OPEN_WINDOW", "scheduler"}, {"TZ", "UTC"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  int left = 0, top0 = 0;
  ASSERT_TRUE(windowOrigin(left, top0));
  tavonel::testing::Shot shot;
  tavonel::testing::Shot::Box card;
  // The card where it stays: the grid scrolls to now once it knows its height, which on a busy machine can
  // come a few frames after the card first shows, so a card seen in the same place twice is where the drags
  // must aim.
  tavonel::testing::Shot::Box seen;
  ASSERT_TRUE(until(shot, [&] {
    // Left of the side panel, which shows the programme's colour too.
    card = shot.find(0xff00ff, left, top0, left + 20 + 1400 - 360 - 8, top0 + 900, 8);
    const bool still = card.n > 3000 && card.x0 == seen.x0 && card.y0 == seen.y0 && card.x1 == seen.x1 &&
                       card.y1 == seen.y1;
    seen = card;
    return still;
  })) << log();
  keep("week-grid.png");
  // The card's fill lies inside its one-pixel border; an hour is its height, a day its width and margins.
  const double top = card.y0 - 1, perMinute = (card.y1 + 2 - top) / 60.0;
  const int dayWidth = card.x1 - card.x0 + 1 + 8, centre = (card.x0 + card.x1) / 2;
  const auto x = [&](int day) { return centre + (day - home) * dayWidth; };
  const auto y = [&](int minute) { return static_cast<int>(top + (minute - S) * perMinute + 0.5); };

  // Drawn out from the programme's start to an hour and a half later, on the day beside it.
  drag({{x(drawDay), y(S) + 1}, {x(drawDay), y(S + 30)}, {x(drawDay), y(S + 60)}, {x(drawDay), y(S + 90) + 1}});
  json added;
  ASSERT_TRUE(waitUntil([&] {
    for (const json& b : savedWeek())
      if (b.is_object() && b.value("id", "") != "news") added = b;
    return !added.is_null();
  }, 30s)) << savedWeek().dump();
  EXPECT_EQ(added["day"], drawDay);
  EXPECT_EQ(added["start"], S);
  EXPECT_EQ(added["end"], S + 90) << "a drawn-out programme gets the length it was dragged to";

  // Held in its middle and taken to the other day, an hour later.
  drag({{x(home), y(S + 30)}, {x(home) + 20, y(S + 40)}, {x(moveDay), y(S + 70)}, {x(moveDay), y(S + 90) + 1}});
  ASSERT_TRUE(waitUntil([&] { return saved("news").value("day", -1) == moveDay; }, 30s)) << savedWeek().dump();
  EXPECT_EQ(saved("news")["start"], S + 60);
  EXPECT_EQ(saved("news")["end"], S + 120);

  // Its bottom edge dragged half an hour down.
  drag({{x(moveDay), y(S + 120) - 3}, {x(moveDay), y(S + 130)}, {x(moveDay), y(S + 150) + 1}});
  ASSERT_TRUE(waitUntil([&] { return saved("news").value("end", -1) == S + 150; }, 30s)) << savedWeek().dump();
  EXPECT_EQ(saved("news")["start"], S + 60);
  // Taken again a little below its bottom edge, where its selection outline is drawn: still a resize,
  // not a new programme under it.
  drag({{x(moveDay), y(S + 150) + 3}, {x(moveDay), y(S + 160)}, {x(moveDay), y(S + 180) + 1}});
  ASSERT_TRUE(waitUntil([&] { return saved("news").value("end", -1) == S + 180 || savedWeek().size() != 2; }, 30s))
      << savedWeek().dump();
  EXPECT_EQ(saved("news")["end"], S + 180) << savedWeek().dump();
  EXPECT_EQ(savedWeek().size(), 2u) << "no programme drawn out under the edge";
  ASSERT_TRUE(screenshot(shot));
  keep("week-grid-dragged.png");
}
