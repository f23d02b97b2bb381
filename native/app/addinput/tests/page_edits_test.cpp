// Edits of a shown description (the Zoom blocks), the radio column and caption, the bound text field
// and the speech settings update.
#include <gtest/gtest.h>

#include <cmath>

#include "app/addinput/page_edits.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel;
using namespace tavonel::addinput;
using nlohmann::json;

TEST(PageEdits, FindBlockByIdWalksDepthFirstInNameOrder) {
  json doc = {{"b", {{"id", "x"}, {"n", 1}}},
              {"a", json::array({{{"id", 5}}, {{"kids", json::array({{{"id", "x"}, {"n", 2}}})}}})}};
  // Members are visited in name order: "a" (and the array inside it) before "b".
  json* found = findBlockById(doc, "x");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)["n"], 2);
  EXPECT_EQ(findBlockById(doc, "5"), nullptr) << "a number never equals an id text";
  for (json bare : {json("x"), json(7), json(nullptr)}) {
    EXPECT_EQ(findBlockById(bare, "x"), nullptr);
    const json before = bare;
    clearZoomSoonMarks(bare);
    setGuestLinkHint(bare);
    EXPECT_EQ(bare, before);
  }
}

TEST(PageEdits, ZoomMarksAndTheGuestLinkHint) {
  json doc = json::array({{{"tab", "zoom"}, {"soon", true}, {"t", "Show meeting"}},
                          {{"tab", "zoom"}, {"t", "Click Show meeting to start"}},
                          {{"tab", "srt"}, {"soon", true}, {"t", "Other"}}});
  clearZoomSoonMarks(doc);
  setGuestLinkHint(doc);
  const std::string hint =
      "The guest link is copied when the input is added. Guests go straight into the meeting (no waiting room).";
  EXPECT_FALSE(doc[0].contains("soon"));
  EXPECT_TRUE(doc[2].contains("soon"));
  EXPECT_EQ(doc[0]["t"], hint);
  EXPECT_EQ(doc[1]["t"], hint);
  EXPECT_EQ(doc[2]["t"], "Other");
  const json once = doc;
  setGuestLinkHint(doc);
  EXPECT_EQ(doc, once);

  json page = {{"panes", json::array({{{"id", "zoom"},
                                       {"blocks", json::array({{{"id", "zoomSoon"}, {"kind", "hint"}},
                                                               {{"id", "zoomCard"},
                                                                {"children", json::array({{{"id", "zoomWho"}, {"hidden", true}}})}}})}}})}};
  ZoomPoll poll;
  bool ready = true;
  EXPECT_TRUE(zoomTick(page, poll, 0.0, {}, &ready));
  EXPECT_FALSE(ready);
  EXPECT_EQ((*findBlockById(page, "zoomSoon"))["hidden"], true);
  EXPECT_EQ((*findBlockById(page, "zoomWho"))["hidden"], false);
  EXPECT_FALSE(zoomTick(page, poll, 1.9, [] { return true; }, &ready)) << "at most every 2 s";
  EXPECT_TRUE(zoomTick(page, poll, 2.0, [] { return true; }, &ready));
  EXPECT_TRUE(ready);
}

TEST(PageEdits, RadioColumnAndCaptionMoveTheRunningPosition) {
  mwtest::Harness h;
  const float s = ui::kit::scale;
  RadioColumn col;
  float plainWidth = 0, spacedEnd = 0;
  h.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("radios");
    col = RadioColumn{10, 10, ui::kit::fonts().interSemiBold11};
    col.radioRow("##a", true, "With sound");
    col.radioRow("##b", false, "Audio only");
    EXPECT_FLOAT_EQ(col.y, 10 + 64 * s);
    const float px = ui::kit::fontPx(col.font);
    plainWidth = col.font->CalcTextSizeA(px, FLT_MAX, 0, "NDI PERFORMANCE").x;
    const float y0 = col.y;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    col.spacedCapsLabel("NDI PERFORMANCE");
    EXPECT_FLOAT_EQ(col.y, y0 + 8 * s + std::round(px * 1.4f));
    for (int i = before; i < dl->VtxBuffer.Size; ++i) spacedEnd = std::max(spacedEnd, dl->VtxBuffer[i].pos.x);
    EXPECT_GT(spacedEnd - 10, plainWidth + 0.06f * px * 13) << "every letter is spaced";
    ImGui::End();
  });
}

TEST(PageEdits, BoundTextFieldAndSpeechSettings) {
  AppState app;
  ui::PageContext ctx{app};
  std::vector<std::string> signals;
  ctx.settingsChanged = [&](const std::string& w) { signals.push_back(w); };
  json settings = json::object();
  updateSpeechSettings(settings, ctx, {{"language", "pt"}});
  EXPECT_EQ(settings["speech"], (json{{"engine", "vosk"}, {"model", "base.en"}, {"language", "pt"}}));
  EXPECT_EQ(signals, std::vector<std::string>{"speech"});
  json odd = json::array();
  updateSpeechSettings(odd, ctx, {{"language", "pt"}});
  EXPECT_EQ(odd, json::array());

  // Typing into the field writes the member and signals "youtube"; without an object nothing is kept.
  mwtest::Harness h;
  json youtube = {{"clientSecret", "abc"}};
  bool shown = false;
  auto draw = [&](json* object) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("field");
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    settingTextField(object, ctx, "Client secret", "clientSecret", 400, "", &shown);
    ImGui::End();
  };
  signals.clear();
  h.click(ImVec2(100, 66), [&] { draw(&youtube); });
  mwtest::Harness::type("x");
  h.frames(2, [&] { draw(&youtube); });
  EXPECT_EQ(youtube["clientSecret"], "abcx");
  EXPECT_EQ(signals, std::vector<std::string>{"youtube"});
  signals.clear();
  h.frames(2, [&] { draw(nullptr); });
  EXPECT_TRUE(signals.empty());
}
