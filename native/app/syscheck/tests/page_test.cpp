/*
 * Checks the system check's page in two ways: the helpers that turn a recommendation into rows,
 * labels, colours and the apply request, and the page itself drawn without a window. The drawn
 * test changes app.sysCheckView, clicks where the footer's Apply button lies and looks at the
 * strings that reach ctx.request.
 */
#include <gtest/gtest.h>

#include "app/session/app_state.h"
#include "app/syscheck/page.h"
#include "app/ui/kit/tests/imgui_harness.h"
#include "app/ui/kit/theme.h"

namespace tavonel::syscheck {
namespace {

using nlohmann::json;

TEST(CheckPage, ChoicesLabelsAndCapacity) {
  const json rec = {{"height", 1080}, {"fps", 29.97}, {"maxHeight", 1080}};
  // Size rows run from the tallest: 0 is 2160, 1 is 1440, 2 is 1080, 3 is 720. Rate rows are not
  // in numeric order: 3 is 60 fps and the last is 50.
  EXPECT_EQ(recommendedSizeRow(rec), 2);
  EXPECT_EQ(recommendedRateRow(rec), 1);
  // A height without a row of its own still gets one: 900 is as far from 720 as from 1080 and
  // lands on 1080.
  EXPECT_EQ(recommendedSizeRow({{"height", 900}}), 2);
  EXPECT_EQ(recommendedRateRow({{"fps", 24}}), 0);
  EXPECT_EQ(sizeChoiceLabel(2, rec), "1080p (recommended)");
  EXPECT_EQ(sizeChoiceLabel(1, rec), "1440p (above this PC)");
  EXPECT_EQ(sizeChoiceLabel(3, rec), "720p");
  EXPECT_EQ(rateChoiceLabel(1, rec), "29.97 fps (recommended)");
  EXPECT_EQ(rateChoiceLabel(3, rec), "60 fps");
  EXPECT_FALSE(overCapacity(2, 1, rec));
  EXPECT_TRUE(overCapacity(2, 3, rec));
  // The limit on size is maxHeight, not the recommended height: 1440p is allowed here although
  // 1080p is recommended.
  EXPECT_FALSE(overCapacity(1, 0, {{"height", 1080}, {"fps", 30}, {"maxHeight", 1440}}));
  EXPECT_EQ(applyRequest(2, 1), "action:sc:apply:{\"fps\":29.97,\"height\":1080,\"width\":1920}");
  // Rows out of range are clamped to the nearest end, so -4 becomes row 0 and 9 the last rate. The
  // keys come out in alphabetical order because the json library sorts them.
  EXPECT_EQ(applyRequest(-4, 9), "action:sc:apply:{\"fps\":50.0,\"height\":2160,\"width\":3840}");
  const auto& k = ui::kit::tokens;
  EXPECT_EQ(scoreColour(54), k.pgm);
  EXPECT_EQ(scoreColour(55), k.warn);
  EXPECT_EQ(scoreColour(79), k.warn);
  EXPECT_EQ(scoreColour(80), k.live);
  EXPECT_TRUE(scrollSwitchOn("1"));
  EXPECT_TRUE(scrollSwitchOn("1yz"));
  EXPECT_FALSE(scrollSwitchOn("1234"));
  EXPECT_FALSE(scrollSwitchOn("0"));
  EXPECT_FALSE(scrollSwitchOn(nullptr));
}

// The page drawn headless: the footer buttons send their requests and follow the document's flags.
TEST(CheckPage, FooterButtonsSendTheirRequests) {
  kittest::Harness h(ImVec2(720, 680));
  AppState app;
  PageState st;
  std::vector<std::string> sent;
  ui::PageContext ctx{app};
  ctx.width = 720;
  ctx.height = 680;
  ctx.request = [&](const std::string& r) { sent.push_back(r); };
  const auto draw = [&] {
    h.frame([&] {
      ImGui::SetCursorScreenPos(ImVec2(0, 0));
      drawSysCheck(st, ctx);
    });
  };
  // Not a document: only Run again works.
  app.sysCheckView = json::array();
  // The button is found by position alone: (634, 646) on this 720 by 680 page. A change to the
  // footer's layout has to be followed here.
  const ImVec2 apply(720 - 34 - 52, 680 - 68 + 16 + 18);
  imguitest::clickOverFrames(apply, draw);
  EXPECT_TRUE(sent.empty());

  app.sysCheckView = {{"done", true},
                      {"score", 72},
                      {"scoreText", "Ready, with care"},
                      {"steps", json::array({{{"id", "hw"}, {"label", "Processor and memory"}, {"state", "ok"}, {"detail", "x"}}})},
                      {"caps", json::array({{{"label", "1080p Program"}, {"state", "yes"}}})},
                      {"rec", {{"text", "1080p"}, {"tier", "mid tier"}, {"height", 1080}, {"fps", 29.97}, {"maxHeight", 1080}}}};
  // No row has been picked, so the request carries the recommendation from the document.
  imguitest::clickOverFrames(apply, draw);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "action:sc:apply:{\"fps\":29.97,\"height\":1080,\"width\":1920}");
  // The score ring's colour for 72.
  EXPECT_TRUE(kittest::drewColourIn(ui::kit::colour(ui::kit::tokens.warn), ImVec2(0, 0), ImVec2(720, 680)));

  // While running, Apply sends nothing.
  app.sysCheckView["running"] = true;
  // Press and release need a frame each, because the button acts on a release that follows an
  // earlier press. The count stays at the one request sent before.
  h.mouseButton(true);
  draw();
  h.mouseButton(false);
  draw();
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace tavonel::syscheck
