// The outputs panel in the headless harness: the button's count of outputs that are on, the popup's
// rows (toggle, or a notice for an output without a display), Add and Manage; the shadow's rings.
#include <gtest/gtest.h>

#include "app/mainwindow/outputs_panel.h"
#include "app/mainwindow/tests/placed_view.h"
#include "app/services/destinations/destinations.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"

using tavonel::AppState;
using tavonel::ScreenOutputState;
using tavonel::AddScreenOutput;
namespace ui = tavonel::ui;
namespace kit = tavonel::ui::kit;

namespace {

// The button covers (500, 40) to (650, 66) on a 1280 by 800 display. Each test fills
// st.screenOutputs by hand and runs frames through body(), so requests and notices raised by the
// panel stay in st until the test takes or clears them.
class Outputs : public viewtest::PlacedView {
 protected:
  Outputs() : PlacedView(ImVec2(1280, 800), ImVec2(500, 40), 150, 26) {}
  void draw() override { ui::outputsMenu(st, P, W, H); }
  // Leaves status and statusText empty; a test about the amber marking sets them itself.
  static ScreenOutputState output(const std::string& id, const std::string& name, bool showing, bool hasDisplay) {
    ScreenOutputState o;
    o.id = id;
    o.name = name;
    o.sourceLabel = "Program";
    o.displayLabel = hasDisplay ? "Display 2" : "display off";
    o.showing = showing;
    o.hasDisplay = hasDisplay;
    return o;
  }
  // Popup rows: the popup is 264 wide, centred under the button, 6 below it, with 4 of padding.
  float rowHeight() const {
    return 12 + 1.3f * kit::fonts().interSemiBold12->FontSize + 1.3f * kit::fonts().interRegular11->FontSize;
  }
  // Row i's middle, from i = 0. The button ends at y = 66, so the popup's content starts at 76,
  // followed by one line of semi-bold 11 and 6 more; rows are 2 apart. An i equal to the number of
  // rows gives the place just after the last one.
  ImVec2 rowCentre(int i) const {
    const float top = P.y + H + 6 + 4 + kit::fonts().interSemiBold11->FontSize + 6;
    return ImVec2(P.x + W / 2, top + (rowHeight() + 2) * static_cast<float>(i) + rowHeight() / 2);
  }
};

TEST_F(Outputs, ButtonCountsOnlyOutputsShowingOnAConnectedDisplay) {
  // Only "a" is both switched on and connected, so the count is 1: "b" lacks a display and "c" is
  // off.
  st.screenOutputs = {output("a", "Stage", true, true), output("b", "Lobby", true, false),
                      output("c", "Booth", false, true)};
  EXPECT_EQ(ui::outputsOn(st), 1);
  h.frame(body());
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(0x143524), P, ImVec2(P.x + W, P.y + H)));
  st.screenOutputs[0].hasDisplay = false;  // unplugged: counts as off
  h.frame(body());
  EXPECT_EQ(ui::outputsOn(st), 0);
  EXPECT_FALSE(mwtest::drewColourIn(kit::colour(0x143524), P, ImVec2(P.x + W, P.y + H)));
  // Finding the plain fill shows that the button was drawn, so the missing green above is not just
  // an empty frame.
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.panel2), P, ImVec2(P.x + W, P.y + H)));
}

TEST_F(Outputs, RowsToggleOrExplainAMissingDisplayAndButtonsAddAndManage) {
  st.screenOutputs = {output("a", "Stage", false, true), output("b", "Lobby", true, false)};
  h.click(ImVec2(P.x + 20, P.y + 10), body());
  // With this flag ImGui ignores the name and reports whether any popup is open. The test stands
  // outside the window whose ID stack the popup's name was hashed with.
  ASSERT_TRUE(ImGui::IsPopupOpen("outputs", ImGuiPopupFlags_AnyPopupId));

  h.click(rowCentre(0), body());
  EXPECT_EQ(st.screenOutputToggle, "a");
  // Nothing here consumes the request, so it is cleared by hand; otherwise the next row's check
  // would see "a" again.
  st.screenOutputToggle.clear();

  h.click(rowCentre(1), body());
  EXPECT_TRUE(st.screenOutputToggle.empty());
  // Must stop the test on failure, because back() on an empty vector is undefined.
  ASSERT_EQ(st.notices.size(), 1u);
  EXPECT_EQ(st.notices.back().level, 2);
  EXPECT_EQ(st.notices.back().title, "\"Lobby\" has no connected display \xe2\x80\x94 open Manage to choose one.");

  // Steps from the centre of an imagined third row up to its top, back over the 2 gap to the end
  // of the second row, then down into the buttons.
  const float buttons = rowCentre(2).y - rowHeight() / 2 - 2 + 1 + 14;
  h.click(ImVec2(P.x + W / 2 - 132 + 4 + 30, buttons), body());
  EXPECT_EQ(st.requests.take<AddScreenOutput>().size(), 1u);
  EXPECT_TRUE(ImGui::IsPopupOpen("outputs", ImGuiPopupFlags_AnyPopupId));
  h.click(ImVec2(P.x + W / 2 + 132 - 4 - 30, buttons), body());
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"outputs"});
  EXPECT_FALSE(ImGui::IsPopupOpen("outputs", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(Outputs, AnOutputOnWithNowhereToShowIsMarkedAmberWithItsReason) {
  const ImU32 amber = kit::colour(kit::tokens.warn);
  st.screenOutputs = {output("a", "Stage", true, true)};
  st.screenOutputs[0].status = "live";
  st.screenOutputs[0].statusText = "On screen";
  h.frame(body());
  EXPECT_FALSE(ui::anyOutputNotShowing(st));
  EXPECT_FALSE(mwtest::drewColourIn(amber, P, ImVec2(P.x + W, P.y + H)));

  st.screenOutputs.push_back(output("b", "Lobby", true, false));
  st.screenOutputs[1].status = "warn";
  st.screenOutputs[1].statusText = "Display disconnected";
  h.frame(body());
  EXPECT_TRUE(ui::anyOutputNotShowing(st));
  EXPECT_TRUE(mwtest::drewColourIn(amber, P, ImVec2(P.x + W, P.y + H)));
  // In the popup, the row's dot and reason are amber; the showing row is not.
  h.click(ImVec2(P.x + 20, P.y + 10), body());
  ASSERT_TRUE(ImGui::IsPopupOpen("outputs", ImGuiPopupFlags_AnyPopupId));
  h.frame(body());  // a popup that sizes itself shows from its second frame
  const float half = rowHeight() / 2;
  // The band spans the full width but only this row's height. Rows start below the button's bottom
  // edge at 66, so amber on the button cannot satisfy the check.
  EXPECT_TRUE(mwtest::drewColourIn(amber, ImVec2(0, rowCentre(1).y - half), ImVec2(4000, rowCentre(1).y + half)));
  EXPECT_FALSE(mwtest::drewColourIn(amber, ImVec2(0, rowCentre(0).y - half), ImVec2(4000, rowCentre(0).y + half)));

  st.screenOutputs[1].showing = false;  // switched off, it is no concern
  st.screenOutputs[1].status.clear();
  h.frame(body());
  EXPECT_FALSE(ui::anyOutputNotShowing(st));
}

TEST_F(Outputs, ShadowRingsStayOutsideTheWindowAndAreHeavierBelow) {
  h.frame([&] {
    mwtest::inWindow("Switcher", [&] {
      ui::drawShadowLayer(ImVec2(100, 100), ImVec2(300, 200), ImGui::GetWindowDrawList(), 16, 12, 0.45f);
    });
  });
  // Starting from 0 makes the test fail when no shadow vertex is found, since 28 is expected
  // below.
  float maxBelow = 0, maxAbove = 0;
  for (const mwtest::Vertex& v : mwtest::drawnVertices()) {
    if ((v.col & 0x00ffffff) != 0 || (v.col >> 24) == 255) continue;  // only the shadow's see-through black
    // The half pixel of slack lets a ring touch the window's edge.
    const bool inWindow = v.pos.x > 100.5f && v.pos.x < 299.5f && v.pos.y > 100.5f && v.pos.y < 199.5f;
    EXPECT_FALSE(inWindow) << v.pos.x << "," << v.pos.y;
    maxBelow = std::max(maxBelow, v.pos.y - 200);
    maxAbove = std::max(maxAbove, 100 - v.pos.y);
  }
  // The offset of 12 moves the 16 spread downwards: the shadow reaches y = 228 below the window
  // but only y = 96 above it.
  EXPECT_NEAR(maxBelow, 16 + 12, 0.01f);
  EXPECT_NEAR(maxAbove, 16 - 12, 0.01f);
}

}  // namespace
