// The transition bar in the headless harness: its buttons raise the take requests, the length field
// holds its range, the quick transitions and Add, and the T-bar's drag, release and double-click
// (disabled while a graphic is on Preview).
#include <gtest/gtest.h>

#include "app/mainwindow/switcher_view.h"
#include "app/mainwindow/tests/placed_view.h"
#include "app/mainwindow/transition_bar.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"

using tavonel::AppState;
namespace ui = tavonel::ui;
namespace kit = tavonel::ui::kit;

namespace {

// The bar alone, in a window of its own, at (100, 40) with the given height.
class TransitionBar : public viewtest::PlacedView {
 protected:
  TransitionBar() : PlacedView(ImVec2(1920, 1080), ImVec2(100, 40), 150, 520) {}
  void draw() override { ui::transitionBar(st, P, W, H); }
  // Tops of the controls, as the bar stacks them.
  float clockBlock() const {
    const ui::TransitionBarSizes s = ui::transitionBarSizes();
    if (H < s.withClock) return 0;
    return 34 + kit::fonts().monoSemiBold20->FontSize + 2 + kit::fonts().monoRegular11->FontSize + 10;
  }
  float quickPlayTop() const { return P.y + clockBlock(); }
  float cutTop() const { return quickPlayTop() + 46; }
  float listTop() const { return cutTop() + 34; }
  float lengthTop() const { return listTop() + 34; }
  float quickTop() const { return lengthTop() + 34; }
  float addTop() const { return quickTop() + 30; }
  // The T-bar area (A and N) and the handle's travel L.
  float areaTop() const {
    const bool tall = H >= ui::transitionBarSizes().tall;
    return addTop() + (tall ? 28 : 0) + 3 + kit::fonts().interSemiBold11->FontSize;
  }
  float areaHeight() const {
    return std::max(P.y + H - 3 - kit::fonts().interSemiBold11->FontSize - areaTop(), 72.f);
  }
  float travel() const { return std::max(areaHeight() - 44, 1.f); }
  void clearFlags() { st.tbarMoved = st.tbarReleased = st.quickPlayRequested = st.cutRequested = false; }
};

}  // namespace

TEST_F(TransitionBar, ButtonsRaiseTheirRequestsAndNothingElse) {
  h.click(ImVec2(P.x + 75, quickPlayTop() + 20), body());
  EXPECT_TRUE(st.quickPlayRequested);
  EXPECT_FALSE(st.cutRequested);
  clearFlags();
  h.click(ImVec2(P.x + 75, cutTop() + 14), body());
  EXPECT_TRUE(st.cutRequested);
  EXPECT_FALSE(st.quickPlayRequested);
  EXPECT_EQ(st.programIndex, 0);  // the bar never switches itself
  EXPECT_EQ(st.previewIndex, 1);
  clearFlags();
  // The right quick transition chooses Wipe and takes with it.
  h.click(ImVec2(P.x + 150 - 20, quickTop() + 13), body());
  EXPECT_EQ(st.fx, "Wipe");
  EXPECT_TRUE(st.quickPlayRequested);
}

TEST_F(TransitionBar, TheClockBlockShowsOnlyWhenTheBarIsTallEnough) {
  const ui::TransitionBarSizes s = ui::transitionBarSizes();
  for (float hgt : {s.withClock, s.withClock - 1, s.compact - 40}) {
    SCOPED_TRACE(hgt);
    H = hgt;
    clearFlags();
    h.click(ImVec2(P.x + 75, quickPlayTop() + 20), body());
    EXPECT_TRUE(st.quickPlayRequested);
  }
}

TEST_F(TransitionBar, AddPutsTheChosenTransitionFirstOnlyWhenItDiffers) {
  st.fx = "Cube";
  h.click(ImVec2(P.x + 75, addTop() + 11), body());
  EXPECT_EQ(st.fxQuick[0], "Cube");
  EXPECT_EQ(st.fxQuick[1], "Fade");
  h.click(ImVec2(P.x + 75, addTop() + 11), body());
  EXPECT_EQ(st.fxQuick[0], "Cube");
  EXPECT_EQ(st.fxQuick[1], "Fade");
}

TEST_F(TransitionBar, TheListChoosesATransitionAndOffersTheStingerPage) {
  st.stingers[1].file = "/clips/sting.mov";
  h.click(ImVec2(P.x + 75, listTop() + 14), body());
  ImGuiWindow* popup = ImGui::FindWindowByName("##Popup_00000000");
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Flags & ImGuiWindowFlags_Popup) popup = w;
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Active);
  // Rows: one per transition, then the stinger page; the third row is Wipe.
  const float rowH = ImGui::GetFontSize();
  const float top = popup->Pos.y + ImGui::GetStyle().WindowPadding.y;
  const float step = rowH + ImGui::GetStyle().ItemSpacing.y;
  h.click(ImVec2(popup->Pos.x + 40, top + 2 * step + rowH / 2), body());
  EXPECT_EQ(st.fx, "Wipe");
}

TEST_F(TransitionBar, TheLengthIsHeldInItsRange) {
  h.click(ImVec2(P.x + 40, lengthTop() + 14), body());
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  h.key(42);  // backspace, a few times
  h.frame(body());
  h.key(42);
  h.frame(body());
  h.key(42);
  h.frame(body());
  h.type("25000");
  h.frame(body());
  h.key(40);  // Enter
  h.frame(body());
  h.frame(body());
  EXPECT_EQ(st.fxMs, 10000);
}

TEST_F(TransitionBar, DraggingTheTbarMovesUntilLetGoAndReleasesOnce) {
  const float x = P.x + 75, y = areaTop() + 20;
  std::vector<double> positions;
  int moved = 0, released = 0;
  auto during = [&] {
    moved += st.tbarMoved;
    released += st.tbarReleased;
    if (st.tbarMoved) positions.push_back(st.tbarPosition);
    st.tbarMoved = st.tbarReleased = false;
  };
  h.drag(ImVec2(x, y), ImVec2(x, y + travel() + 40), 10, body(), during);
  EXPECT_GE(moved, 9);
  EXPECT_EQ(released, 1);
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_DOUBLE_EQ(st.tbarPosition, 1.0);  // held at the PROGRAM end

  // Half way and held: the handle stays where it was left and nothing is released.
  st.tbarPosition = 0;
  moved = released = 0;
  h.drag(ImVec2(x, y), ImVec2(x, y + travel() / 2), 4, body(), during, false);
  EXPECT_NEAR(st.tbarPosition, 0.5, 0.01);
  EXPECT_EQ(released, 0);
  h.mouseButton(false);
  h.frame(body());
  during();
  EXPECT_EQ(released, 1);
  EXPECT_NEAR(st.tbarPosition, 0.5, 0.01);
}

TEST_F(TransitionBar, ADoubleClickReturnsTheHandleToPreviewAsAMove) {
  st.tbarPosition = 0.6;
  const ImVec2 p(P.x + 75, areaTop() + 10);
  h.mouseAt(p);
  h.frame(body());
  h.mouseButton(true);
  h.frame(body());
  h.mouseButton(false);
  h.frame(body());
  st.tbarMoved = false;
  h.mouseButton(true);  // the second click of the double-click
  h.frame(body());
  EXPECT_DOUBLE_EQ(st.tbarPosition, 0.0);
  EXPECT_TRUE(st.tbarMoved);
  h.mouseButton(false);
  h.frame(body());
}

TEST_F(TransitionBar, WithAGraphicOnPreviewTheTbarIsDisabledAndSaysWhy) {
  st.gfxSlots.push_back({1, "Score", false, "g1", ""});
  st.previewGfx = "g1";
  const float x = P.x + 75, y = areaTop() + 20;
  int moved = 0, released = 0;
  h.drag(ImVec2(x, y), ImVec2(x, y + travel()), 6, body(), [&] {
    moved += st.tbarMoved;
    released += st.tbarReleased;
  });
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(released, 0);
  EXPECT_DOUBLE_EQ(st.tbarPosition, 0.0);
  h.mouseAt(ImVec2(x, y));
  h.frame(body());
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->Active);
  // The graphic is not on air: the button still reads QUICK PLAY in the accent; once on air it is
  // TAKE OFF in Program red.
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.primary), ImVec2(P.x, quickPlayTop()),
                                   ImVec2(P.x + W, quickPlayTop() + 40)));
  st.gfxSlots[0].onAir = true;
  h.frame(body());
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.pgm), ImVec2(P.x, quickPlayTop()),
                                   ImVec2(P.x + W, quickPlayTop() + 40)));
}

TEST_F(TransitionBar, TheFacesToggleFlipsTheProgramInputsShapesAndSaysSo) {
  tavonel::Input in;
  in.name = "Cam 1";
  in.settings = {{"fx", {{"regions", {{{"kind", "blur"}}}}}}};
  st.inputs.push_back(in);
  st.programIndex = 0;
  h.click(ImVec2(P.x + 75, addTop() + 13), body());  // the toggle sits where Add was
  EXPECT_TRUE(st.inputs[0].settings["fx"]["shapesOff"].get<bool>());
  ASSERT_EQ(st.notices.size(), 1u);
  EXPECT_EQ(st.notices[0].title, "Faces shown on Cam 1.");
  h.click(ImVec2(P.x + 75, addTop() + 13), body());
  EXPECT_FALSE(st.inputs[0].settings["fx"]["shapesOff"].get<bool>());
  EXPECT_TRUE(st.inputs[0].settings["fx"]["enabled"].get<bool>());
  EXPECT_EQ(st.notices.back().title, "Faces hidden again on Cam 1.");
}
