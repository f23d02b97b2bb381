// The header in the headless harness: the page tabs (full row, compact row at narrow windows and when a
// long project name leaves no room), their page requests, the help menu, and the REC and ON AIR pills.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/mainwindow/header.h"
#include "app/services/docks/docks.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tests/view_harness.h"

using tavonel::AppState;
namespace ui = tavonel::ui;
namespace kit = tavonel::ui::kit;

namespace {

struct Rect {
  ImVec2 min, max;
  float width() const { return max.x - min.x; }
  ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// The bounds of every vertex of one colour inside a band (null when none).
bool boundsOf(ImU32 col, ImVec2 min, ImVec2 max, Rect& out) {
  bool any = false;
  out = {ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX)};
  for (const mwtest::Vertex& v : mwtest::drawnVertices()) {
    if (v.col != col || !mwtest::inside(v.pos, min, max)) continue;
    any = true;
    out.min = ImVec2(std::min(out.min.x, v.pos.x), std::min(out.min.y, v.pos.y));
    out.max = ImVec2(std::max(out.max.x, v.pos.x), std::max(out.max.y, v.pos.y));
  }
  return any;
}

class Header : public ::testing::Test {
 protected:
  mwtest::Harness h{ImVec2(1920, 1080)};
  AppState st;
  bool recentOpen = false;

  std::function<void()> body() {
    return [this] {
      mwtest::inWindow("Switcher",
                       [&] { ui::drawHeader(st, recentOpen, ImVec2(0, 0), ImGui::GetIO().DisplaySize.x); });
    };
  }

  // The tabs as the mouse finds them: hovering lights a tab with a faint white fill; sweeping the
  // tab row from the left gives each tab's rectangle, in order (the help button comes after them).
  std::vector<Rect> tabs() {
    std::vector<Rect> found;
    const ImU32 hover = kit::colour(0xffffff, 0.05f);
    const float W = ImGui::GetIO().DisplaySize.x;
    for (float x = 0; x < W; x += 3) {
      h.mouseAt(ImVec2(x, 18));
      h.frame(body());
      Rect r;
      if (!boundsOf(hover, ImVec2(0, 0), ImVec2(W, 36), r)) continue;
      if (!found.empty() && std::abs(found.back().min.x - r.min.x) < 0.5f) continue;
      found.push_back(r);
    }
    h.mouseAt(ImVec2(-100, -100));
    return found;
  }
};

TEST_F(Header, TabsAreCompactAtNarrowWindowsAndWhenTheProjectNameLeavesNoRoom) {
  struct Case {
    float width;
    std::string project;
    bool compact;
  };
  const Case cases[] = {
      {1320, "Show", true},                    // at the limit: always icons only
      {1321, "Show", false},                   // just above, with room to spare
      {1920, "Show", false},
      {1400, std::string(60, 'W'), true},      // a long name pushes the full tabs into the right group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    h.resize(ImVec2(c.width, 800));
    st.projectName = c.project;
    const std::vector<Rect> found = tabs();
    ASSERT_GE(found.size(), 9u);  // eight tabs and the help button
    if (c.compact) {
      EXPECT_NEAR(found[0].width(), 38, 0.5f);
      for (size_t i = 1; i < 8; ++i) EXPECT_NEAR(found[i].width(), 26, 0.5f) << i;
    } else {
      ImFont* f = kit::fonts().interRegular13;
      EXPECT_NEAR(found[1].width(), f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "Add Input").x + 36, 1.0f);
    }
    for (size_t i = 1; i < 8; ++i) EXPECT_NEAR(found[i].min.x - found[i - 1].max.x, 4, 0.6f) << i;
  }
}

TEST_F(Header, TabsAndHelpMenuWriteTheirRequests) {
  h.resize(ImVec2(1920, 1080));
  const std::vector<Rect> found = tabs();
  ASSERT_GE(found.size(), 9u);
  const char* const requests[] = {"add-input", "layers", "graphics", "playlists", "scheduler", "outputs", "settings"};
  for (size_t i = 1; i < 8; ++i) {
    st.requests.takeTexts();
    h.click(found[i].centre(), body());
    EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{requests[i - 1]});
  }
  // File opens the file menu instead of asking for a page.
  st.requests.takeTexts();
  h.click(found[0].centre(), body());
  EXPECT_TRUE(st.requests.waitingTexts().empty());
  EXPECT_TRUE(ImGui::IsPopupOpen("filemenu", ImGuiPopupFlags_AnyPopupId));
  h.click(ImVec2(1000, 700), body());  // a click outside closes it

  // The help menu opens under its button; its two items ask for the tour and the manual.
  const Rect help = found.back();
  struct Item {
    float offset;
    const char* request;
  } const items[] = {{23, "tour:index"}, {23 + 46, "manual:index"}};
  for (const Item& it : items) {
    st.requests.takeTexts();
    h.click(help.centre(), body());
    ASSERT_TRUE(ImGui::IsPopupOpen("##helpmenu", ImGuiPopupFlags_AnyPopupId));
    // The menu's right edge is the help button's right edge; items are 240 wide under 4 of padding.
    h.click(ImVec2(help.max.x - 120, 34 + 4 + it.offset), body());
    EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{it.request});
    EXPECT_FALSE(ImGui::IsPopupOpen("##helpmenu", ImGuiPopupFlags_AnyPopupId));
  }
}

TEST_F(Header, RecordingPillIsNearerTheRightEdgeThanOnAirAndEachClockCountsFromItsStart) {
  h.dt = 4000;  // an interface clock well past an hour
  h.frame(body());
  h.dt = 1.0f / 60.0f;
  h.frame(body());
  const double now = ImGui::GetTime();
  st.recording = true;
  st.recordingElapsed = 5;
  st.onAir = true;
  st.onAirSince = now - 3725;
  h.frame(body());
  const ImU32 pgm = kit::colour(kit::tokens.pgm);
  std::vector<float> xs;
  for (const mwtest::Vertex& v : mwtest::drawnVertices())
    if (v.col == pgm && v.pos.y < 36 && v.pos.x > 960) xs.push_back(v.pos.x);  // not the wordmark
  ASSERT_FALSE(xs.empty());
  std::sort(xs.begin(), xs.end());
  // A rounded pill's fill has its vertices at its ends: REC's right end is the right-hand group's edge
  // (left of the help button), ON AIR ends 6 to the left of REC and is the leftmost.
  auto near = [&](float x) {
    return std::any_of(xs.begin(), xs.end(), [x](float v) { return std::abs(v - x) < 1.0f; });
  };
  ImFont* label = kit::fonts().interSemiBold11;
  ImFont* clock = kit::fonts().monoRegular11;
  auto width = [](ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, t).x; };
  const float rec = width(label, "REC") + width(clock, "00:00:05") + 39;
  const float onAir = width(label, "ON AIR") + width(clock, "01:02:05") + 39;
  const float right = 1920 - 12 - 22 - 16;
  EXPECT_NEAR(xs.back(), right, 0.6f);
  EXPECT_TRUE(near(right - rec));
  EXPECT_TRUE(near(right - rec - 6));
  EXPECT_NEAR(xs.front(), right - rec - 6 - onAir, 1.0f);

  EXPECT_EQ(ui::pillClock(now - 3725, now), "01:02:05");
  EXPECT_EQ(ui::pillClock(-1, now), "00:00:00");
}

TEST_F(Header, TheBibleShowButtonIsLabelledAndWideBesideTheHelpButtonAndNotInTheSimpleView) {
  int toggles = 0;
  bool open = false;
  const std::vector<tavonel::docks::SideDock> panels = {
      {"bible", 45, "Bible Show (Ctrl+B)", [&] { open = !open, ++toggles; }, [&] { return open; }, nullptr, nullptr,
       nullptr, "BIBLE SHOW"}};
  const auto withPanels = [&] {
    mwtest::inWindow("Switcher", [&] { ui::drawHeader(st, recentOpen, ImVec2(0, 0), 1920, {}, &panels); });
  };
  // 118 wide, its right edge 16 left of the help button's left edge (1920 - 12 - 22).
  const float right = 1920 - 12 - 22 - 16;
  h.click(ImVec2(right - 118 + 3, 18), withPanels);
  EXPECT_EQ(toggles, 1) << "its left end";
  Rect lit;
  ASSERT_TRUE(boundsOf(kit::colour(kit::tokens.warn, 0.16f), ImVec2(0, 0), ImVec2(1920, 36), lit) ||
              boundsOf(kit::colour(kit::mixColour(kit::tokens.panel, kit::tokens.warn, 0.22f)), ImVec2(0, 0),
                       ImVec2(1920, 36), lit))
      << "lit while its panel is open";
  EXPECT_NEAR(lit.min.x, right - 118, 0.6f);
  EXPECT_NEAR(lit.width(), 118, 0.6f);
  h.click(ImVec2(right - 3, 18), withPanels);
  EXPECT_EQ(toggles, 2) << "its right end";
  h.click(ImVec2(right - 118 - 3, 18), withPanels);
  EXPECT_EQ(toggles, 2) << "left of it";
  // The pills come after it: REC's right end 6 left of its left edge.
  st.recording = true;
  h.frame(withPanels);
  float recRight = 0;
  for (const mwtest::Vertex& v : mwtest::drawnVertices())
    if (v.col == kit::colour(kit::tokens.pgm) && v.pos.y < 36 && v.pos.x > 960) recRight = std::max(recRight, v.pos.x);
  EXPECT_NEAR(recRight, right - 118 - 6, 0.6f);
  st.recording = false;

  st.simpleViewOn = true;
  h.click(ImVec2(right - 60, 18), withPanels);
  EXPECT_EQ(toggles, 2) << "the simple view has no panels";
}

TEST_F(Header, UpdateButtonShowsOnlyWithALabelAndRaisesItsClick) {
  h.frame(body());
  const ImU32 live = kit::colour(kit::tokens.live, 0.16f);
  EXPECT_FALSE(mwtest::drewColourIn(live, ImVec2(0, 0), ImVec2(1920, 36)));
  st.updateLabel = "Update 3.1";
  h.frame(body());
  Rect r;
  ASSERT_TRUE(boundsOf(live, ImVec2(0, 0), ImVec2(1920, 36), r));
  h.click(r.centre(), body());
  EXPECT_TRUE(st.updateClicked);
}

}  // namespace
