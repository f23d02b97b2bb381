// Toasts in headless frames: expiry from the first drawn frame, the stack from the bottom-right
// corner, the slide-in easing, the close and action buttons, and the level dots.
#include <gtest/gtest.h>

#include "app/mainwindow/tests/overlay_frames.h"
#include "app/mainwindow/toasts.h"
#include "app/session/app_state.h"

using namespace tavonel;
using overlaytest::Frames;

namespace {

Notice notice(const std::string& title, float seconds, const std::string& body = "", const std::string& button = "",
              int level = 0, const std::string& id = "") {
  Notice n;
  n.id = id;
  n.level = level;
  n.title = title;
  n.body = body;
  n.seconds = seconds;
  n.button = button;
  return n;
}

ImVec2 toastPos(int index) {
  const std::string name = "##toast" + std::to_string(index);
  ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
  return w && w->Active ? w->Pos : ImVec2(-1, -1);
}

TEST(Toasts, ATimedNoticeGoesItsSecondsAfterItIsFirstDrawnAndAnUntimedOneStays) {
  Frames ui;
  AppState app;
  postNotice(app.notices, notice("Recording saved", 5));
  postNotice(app.notices, notice("Engine restarted", 0));
  ui.frame([] {}, 30.0f);  // the notices wait 30 s in the list before anything draws them
  ui.frame([&] { drawToasts(app); });
  const double first = app.notices[0].shownAt;
  EXPECT_GE(first, 30.0);
  ui.frame([&] { drawToasts(app); }, 4.9f);
  EXPECT_EQ(app.notices.size(), 2u) << "4.9 s after it was first drawn";
  ui.frame([&] { drawToasts(app); }, 0.2f);
  ASSERT_EQ(app.notices.size(), 1u) << "gone on the first frame more than 5 s later";
  EXPECT_EQ(app.notices[0].title, "Engine restarted");
  ui.frame([&] { drawToasts(app); }, 600.0f);
  EXPECT_EQ(app.notices.size(), 1u) << "seconds 0: until closed";
  // Posting with the same id replaces in place and starts its time again.
  postNotice(app.notices, notice("Live", 3, "", "", 1, "stream"));
  ui.frame([&] { drawToasts(app); });
  postNotice(app.notices, notice("Live again", 3, "", "", 1, "stream"));
  ui.frame([&] { drawToasts(app); }, 2.0f);  // the replacement is first drawn here
  ASSERT_EQ(app.notices.size(), 2u);
  EXPECT_EQ(app.notices[1].title, "Live again");
  ui.frame([&] { drawToasts(app); }, 2.0f);
  EXPECT_EQ(app.notices.size(), 2u) << "the first one's 3 s would be over, the replacement's are not";
  ui.frame([&] { drawToasts(app); }, 1.5f);
  EXPECT_EQ(app.notices.size(), 1u);
}

TEST(Toasts, CardsStackUpwardsFromTheBottomRightNewestLowest) {
  Frames ui(ImVec2(1280, 800));
  AppState app;
  postNotice(app.notices, notice("Oldest", 0));
  postNotice(app.notices, notice("Middle", 0, "A body that is long enough to wrap onto a second line of the card for sure."));
  postNotice(app.notices, notice("Newest", 0, "", "Show in folder"));
  ui.frame([&] { drawToasts(app); });
  ui.frame([&] { drawToasts(app); }, 1.0f);  // the slide is over
  const float restX = 1280 - 16 - 364;
  float bottom = 800 - 92;
  for (int n = 2; n >= 0; --n) {
    SCOPED_TRACE(n);
    const float h = toastCardHeight(app.notices[static_cast<size_t>(n)]);
    const ImVec2 p = toastPos(n);
    // Window positions are whole pixels.
    EXPECT_NEAR(p.x, restX, 1);
    EXPECT_NEAR(p.y, bottom - h, 1);
    bottom -= h + 10;
  }
  // Heights: the bare card, a body's lines, an action row.
  const float bare = toastCardHeight(app.notices[0]);
  EXPECT_GT(bare, 12 + 16 + 10 + 14);
  EXPECT_GT(toastCardHeight(app.notices[1]), bare + 2 + 2 * 13);
  EXPECT_FLOAT_EQ(toastCardHeight(app.notices[2]), bare + 12 + 28);
}

TEST(Toasts, ACardSlidesInFromTheRightWithAnEaseOut) {
  EXPECT_FLOAT_EQ(toastEase(0), 0);
  EXPECT_NEAR(toastEase(0.16), 0.875, 1e-6);
  EXPECT_FLOAT_EQ(toastEase(0.32), 1);
  EXPECT_FLOAT_EQ(toastEase(5), 1);
  Frames ui;
  AppState app;
  postNotice(app.notices, notice("Sliding", 0));
  ui.frame([&] { drawToasts(app); });
  const float restX = 1280 - 16 - 364;
  EXPECT_NEAR(toastPos(0).x, restX + 388, 1) << "the first frame starts beyond the right edge";
  ui.frame([&] { drawToasts(app); }, 0.16f);
  EXPECT_NEAR(toastPos(0).x, restX + 0.125 * 388, 1);
  // The card's fill fades in with the slide: alpha trunc(0.875 * 239.7).
  const ImVec2 p = toastPos(0);
  EXPECT_TRUE(overlaytest::drewColourIn(IM_COL32(0x28, 0x28, 0x28, 209), p, ImVec2(p.x + 364, p.y + 200)));
  ui.frame([&] { drawToasts(app); }, 0.2f);
  EXPECT_NEAR(toastPos(0).x, restX, 1);
}

TEST(Toasts, TheCloseButtonShowsOnlyUnderTheMouseAndTheActionButtonNamesTheNotice) {
  Frames ui;
  AppState app;
  postNotice(app.notices, notice("Screenshot saved", 0, "", "Open", 1, "shot:/tmp/a.png"));
  postNotice(app.notices, notice("Unknown level", 0, "", "", 7));
  ui.frame([&] { drawToasts(app); });
  ui.frame([&] { drawToasts(app); }, 1.0f);
  const ImU32 cross = IM_COL32(0xd0, 0xd0, 0xd0, 255);
  EXPECT_FALSE(overlaytest::drewColourIn(cross, ImVec2(0, 0), ImVec2(1280, 800))) << "no close button without the mouse";
  EXPECT_TRUE(overlaytest::drewColourIn(ui::kit::colour(0x4cc2ff), ImVec2(0, 0), ImVec2(1280, 800)))
      << "a level outside 1 to 3 has the blue dot";
  EXPECT_TRUE(overlaytest::drewColourIn(ui::kit::colour(0x6ccb5f), ImVec2(0, 0), ImVec2(1280, 800)));

  // The action button: the id goes to noticeAction and the notice stays.
  const ImVec2 top = toastPos(0);
  const float h = toastCardHeight(app.notices[0]);
  ui.click(ImVec2(top.x + 100, top.y + h - 14 - 14), [&] { drawToasts(app); });
  EXPECT_EQ(app.noticeAction, "shot:/tmp/a.png");
  EXPECT_EQ(app.notices.size(), 2u);

  // Over the lower card the cross appears; a click on it removes that notice only.
  const ImVec2 low = toastPos(1);
  Frames::mouseAt(ImVec2(low.x + 200, low.y + 30));
  ui.frame([&] { drawToasts(app); });
  ui.frame([&] { drawToasts(app); });
  EXPECT_TRUE(overlaytest::drewColourIn(cross, low, ImVec2(low.x + 364, low.y + 60)));
  ui.click(ImVec2(low.x + 364 - 36 + 14, low.y + 8 + 12), [&] { drawToasts(app); });
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, "Screenshot saved");
  Frames::mouseAt(ImVec2(-1, -1));
}

}  // namespace
