// The Program monitor's tag buttons and the portrait monitor: presses act on the way down, the flag
// grows with its count, and the 9:16 picture sits between bars.
#include <gtest/gtest.h>

#include "app/mainwindow/program_buttons.h"
#include "app/mainwindow/tests/cards_fixture.h"
#include "app/services/highlights/highlights.h"
#include "app/services/speech/speech.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"

using tavonel::AppState;
namespace ui = tavonel::ui;

namespace {

// The picture from (100, 100) to (900, 550): buttons 18 high with their top at 527; CC ends at 895.
const ImVec2 kMin(100, 100), kMax(900, 550);
float ccWidth() {
  ImFont* f = ui::kit::fonts().interSemiBold11;
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "CC").x + 10;
}

}  // namespace

TEST(ProgramButtons, ButtonsActOnThePressAndRightClicksOnlyOnTheFlag) {
  mwtest::Harness h;
  AppState st;
  ui::ProgramTags tags;
  auto body = [&] { cardtest::host([&] { ui::drawProgramMonitorButtons(st, tags, kMin, kMax, false); }); };
  const ImVec2 cc(895 - ccWidth() / 2, 536), flag(895 - ccWidth() - 4 - 11, 536);
  mwtest::Harness::mouseAt(cc);
  h.frame(body);
  mwtest::Harness::mouseButton(true);
  h.frame(body);
  EXPECT_EQ(st.requests.take<tavonel::CaptionsToggle>().size(), 1u);  // before the release
  mwtest::Harness::mouseButton(false);
  h.frame(body);

  cardtest::rightClick(h, cc, body);
  EXPECT_TRUE(st.requests.waitingTexts().empty());
  cardtest::rightClick(h, flag, body);
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"highlights"});
  h.click(flag, body);
  EXPECT_EQ(st.requests.take<tavonel::HighlightMark>().size(), 1u);  // raised even while marks cannot be made
}

TEST(ProgramButtons, FlagGrowsLeftwardsWithTheCountWhileMarksCanBeMade) {
  mwtest::Harness h;
  AppState st;
  ui::ProgramTags tags;
  tags.highlightsActive = true;
  tags.highlightMarks = 12;
  auto body = [&] { cardtest::host([&] { ui::drawProgramMonitorButtons(st, tags, kMin, kMax, false); }); };
  ImFont* f = ui::kit::fonts().interSemiBold11;
  const float n = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "12").x + 3;
  const float right = 895 - ccWidth() - 4, width = std::max(14 + n + 4, 22.0f);
  ASSERT_GT(width, 22);
  h.click(ImVec2(right - width + 2, 536), body);  // near its left edge: only a wide button is here
  EXPECT_EQ(st.requests.take<tavonel::HighlightMark>().size(), 1u);
  tags.highlightMarks = 0;
  h.click(ImVec2(right - width + 2, 536), body);
  EXPECT_FALSE(st.requests.pending<tavonel::HighlightMark>());
}

TEST(PortraitMonitor, PictureIsNineBySixteenBetweenBarsAndItsTagOpensSettings) {
  struct Row {
    ImVec2 size, min, max;
  };
  const Row rows[] = {{ImVec2(400, 400), ImVec2(187, 0), ImVec2(187 + 225, 400)},      // wide box: bars left and right
                      {ImVec2(90, 400), ImVec2(100, 120), ImVec2(190, 120 + 160)}};  // tall box: above and below
  for (const Row& r : rows) {
    const ui::PortraitRect p = ui::portraitRect(ImVec2(100, 0), r.size);
    EXPECT_FLOAT_EQ(p.min.x, r.min.x);
    EXPECT_FLOAT_EQ(p.min.y, r.min.y);
    EXPECT_FLOAT_EQ(p.max.x, r.max.x);
    EXPECT_FLOAT_EQ(p.max.y, r.max.y);
  }
  mwtest::Harness h;
  AppState st;
  ui::ProgramTags tags;
  auto body = [&] { cardtest::host([&] { ui::drawPortraitMonitor(st, tags, ImVec2(100, 0), ImVec2(400, 400), nullptr); }); };
  h.click(ImVec2(187 + 10, 10), body);
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"portrait"});
  // The phone button sits left of CC on the portrait picture.
  st.requests.takeTexts();
  h.click(ImVec2(412 - 5 - ccWidth() - 4 - 11, 400 - 5 - 9), body);
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"phone"});
}
