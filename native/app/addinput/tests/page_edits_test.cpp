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

// Block "b" is written first, yet the match under "a" wins, because nlohmann::json keeps object
// members sorted by name. The expected n is therefore 2, not 1.
TEST(PageEdits, FindBlockByIdWalksDepthFirstInNameOrder) {
  json doc = {{"b", {{"id", "x"}, {"n", 1}}},
              {"a", json::array({{{"id", 5}}, {{"kids", json::array({{{"id", "x"}, {"n", 2}}})}}})}};
  // Members are visited in name order: "a" (and the array inside it) before "b".
  json* found = findBlockById(doc, "x");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)["n"], 2);
  EXPECT_EQ(findBlockById(doc, "5"), nullptr) << "a number never equals an id text";
  // A text, a number and null have no members to walk, so the search finds nothing and both edits
  // must leave the value unchanged.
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
  // Only blocks whose tab is "zoom" lose the mark; the srt block keeps its own.
  clearZoomSoonMarks(doc);
  setGuestLinkHint(doc);
  const std::string hint =
      "The guest link is copied when the input is added. Guests go straight into the meeting (no waiting room).";
  EXPECT_FALSE(doc[0].contains("soon"));
  EXPECT_TRUE(doc[2].contains("soon"));
  EXPECT_EQ(doc[0]["t"], hint);
  // A text that merely contains "Show meeting" is replaced whole, just like the one that equals
  // it.
  EXPECT_EQ(doc[1]["t"], hint);
  EXPECT_EQ(doc[2]["t"], "Other");
  // The hint can be applied repeatedly to the same description without changing it further.
  const json once = doc;
  setGuestLinkHint(doc);
  EXPECT_EQ(doc, once);

  json page = {{"panes", json::array({{{"id", "zoom"},
                                       {"blocks", json::array({{{"id", "zoomSoon"}, {"kind", "hint"}},
                                                               {{"id", "zoomCard"},
                                                                {"children", json::array({{{"id", "zoomWho"}, {"hidden", true}}})}}})}}})}};
  ZoomPoll poll;
  // Both outputs start with values the ticks must overwrite, so a tick that skipped them would
  // show up.
  bool ready = true;
  std::string note = "old";
  // With no status function the tick still counts as done: the placeholder hint is hidden, the
  // status line is revealed and ready falls to false.
  EXPECT_TRUE(zoomTick(page, poll, 0.0, {}, &ready, &note));
  EXPECT_FALSE(ready);
  EXPECT_EQ((*findBlockById(page, "zoomSoon"))["hidden"], true);
  EXPECT_EQ((*findBlockById(page, "zoomWho"))["hidden"], false);
  const auto connected = [] {
    ZoomShown z;
    z.configured = z.connected = z.sdkPresent = true;
    return z;
  };
  // Measured from the tick at 0.0: 1.9 is too early and returns false, while exactly 2.0 is due.
  EXPECT_FALSE(zoomTick(page, poll, 1.9, connected, &ready, &note)) << "at most every 2 s";
  EXPECT_TRUE(zoomTick(page, poll, 2.0, connected, &ready, &note));
  EXPECT_TRUE(ready);
  EXPECT_EQ(note, "");
}

// The card's status line, its two buttons, the Add button and the note for each state of the account.
TEST(PageEdits, ZoomCardFollowsTheAccount) {
  const std::string notSetUp = "Development build: put your Zoom app's clientId and clientSecret in zoom.dev.json in the Tavonel folder.";
  const std::string noSdk = "Zoom's Meeting SDK was not found: run \"npm install\" in the Tavonel folder (node_modules/@zoom/meetingsdk).";
  const std::string devBuild = "Development build: Zoom signs in on this PC with your own Zoom app (TAVONEL_ZOOM_PROVIDER=dev, zoom.dev.json).";
  struct Case {
    const char* name;
    // The rows below fill this by position: configured, connected, SDK present, waiting, own app,
    // account address, error.
    ZoomShown z;
    // When Zoom is not configured, an error takes over this line and the note stays empty. When it
    // is configured, the error goes to the end of the note instead, as in the row without an SDK.
    std::string who;
    // Connect shows only for a configured account that is neither connected nor waiting.
    // Disconnect shows whenever the account is connected, even if Zoom is not configured. Ready
    // needs both configured and connected.
    bool connectHidden, disconnectHidden, ready;
    std::string note;
  } cases[] = {
      {"connected, no address", {true, true, true, false, false, "", ""}, "Connected as your Zoom account", true, false, true, ""},
      {"connected", {true, true, true, false, false, "op@zoom.test", ""}, "Connected as op@zoom.test", true, false, true, ""},
      {"own app without its file", {false, false, true, false, true, "", ""}, "Zoom is not set up on this PC.", true, true, false, notSetUp},
      {"own app, not connected", {true, false, true, false, true, "", ""}, "Not connected", false, true, false, devBuild},
      {"no SDK, an error", {true, false, false, false, false, "", "Zoom sign-in was cancelled."}, "Not connected", false, true,
       false, noSdk + " Zoom sign-in was cancelled."},
      {"waiting", {true, false, true, true, false, "", ""}, "Waiting for Zoom…", true, true, false, ""},
      {"service without Zoom", {false, false, false, false, false, "", ""}, "Zoom is not set up on tavonel.tv yet.", true, true,
       false, ""},
      {"service refused", {false, false, false, false, false, "", "Connect your Zoom account first."},
       "Connect your Zoom account first.", true, true, false, ""},
      {"connected but not configured", {false, true, true, false, false, "x@y", ""}, "Zoom is not set up on tavonel.tv yet.",
       true, false, false, ""},
  };
  for (const Case& c : cases) {
    // zoomConnect starts hidden and zoomDisconnect has no hidden member at all, so the tick must
    // both change a member and create one. The buttons sit in "items" inside "children", which the
    // search has to reach.
    json page = {{"blocks", json::array({{{"id", "zoomCard"},
                                          {"children", json::array({{{"id", "zoomWho"}, {"runs", json::array()}},
                                                                    {{"kind", "controls"},
                                                                     {"items", json::array({{{"id", "zoomConnect"}, {"hidden", true}},
                                                                                            {{"id", "zoomDisconnect"}}})}}})}}})}};
    // A new poll for each row makes its first tick due at once, so no row waits for the interval
    // left by the one before.
    ZoomPoll poll;
    // Starting from the opposite value makes a tick that never writes ready fail in every row.
    bool ready = !c.ready;
    std::string note = "stale";
    ASSERT_TRUE(zoomTick(page, poll, 10.0, [&] { return c.z; }, &ready, &note));
    // The whole runs array is replaced, so text does not pile up from tick to tick.
    EXPECT_EQ((*findBlockById(page, "zoomWho"))["runs"], json::array({{{"t", c.who}}})) << c.name;
    EXPECT_EQ((*findBlockById(page, "zoomConnect"))["hidden"], c.connectHidden) << c.name;
    EXPECT_EQ((*findBlockById(page, "zoomDisconnect"))["hidden"], c.disconnectHidden) << c.name;
    EXPECT_EQ(ready, c.ready) << c.name;
    EXPECT_EQ(note, c.note) << c.name;
  }
  // A description without the blocks is left as it is; the page's own members are still set.
  json bare = {{"blocks", json::array({{{"id", "other"}}})}};
  const json before = bare;
  ZoomPoll poll;
  bool ready = false;
  std::string note;
  ASSERT_TRUE(zoomTick(bare, poll, 0.0, [] { return ZoomShown{true, true, false, false, true, "", ""}; }, &ready, &note));
  EXPECT_EQ(bare, before);
  // A missing SDK does not hold ready back; it only produces the note. That note also takes the
  // place of the development build text, though this is an own-app account.
  EXPECT_TRUE(ready);
  EXPECT_EQ(note, noSdk);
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
    // Two rows move the position by 64 scaled units, 32 for each, whether or not the row is
    // selected.
    EXPECT_FLOAT_EQ(col.y, 10 + 64 * s);
    const float px = ui::kit::fontPx(col.font);
    // The width of the same text without extra spacing, as the base for the comparison below.
    plainWidth = col.font->CalcTextSizeA(px, FLT_MAX, 0, "NDI PERFORMANCE").x;
    const float y0 = col.y;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Vertices from here on belong to the label alone, so the radio rows above cannot affect the
    // measured right edge.
    const int before = dl->VtxBuffer.Size;
    col.spacedCapsLabel("NDI PERFORMANCE");
    // The label takes a gap of 8 scaled units and a line of 1.4 times the font size, rounded to
    // whole pixels. At 11 px that is round(15.4) = 15.
    EXPECT_FLOAT_EQ(col.y, y0 + 8 * s + std::round(px * 1.4f));
    for (int i = before; i < dl->VtxBuffer.Size; ++i) spacedEnd = std::max(spacedEnd, dl->VtxBuffer[i].pos.x);
    // Subtracting 10 removes the column's left edge. The 15 characters have 14 gaps, and asking
    // for more than 13 leaves room for a last letter whose ink ends before its advance. At 11 px
    // the extra is 0.06 * 11 * 13 = 8.58 px.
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
  // The patch named only the language; engine and model were filled in with defaults because the
  // settings had no speech object.
  EXPECT_EQ(settings["speech"], (json{{"engine", "vosk"}, {"model", "base.en"}, {"language", "pt"}}));
  EXPECT_EQ(signals, std::vector<std::string>{"speech"});
  // Settings that are not an object are left alone rather than turned into one.
  json odd = json::array();
  updateSpeechSettings(odd, ctx, {{"language", "pt"}});
  EXPECT_EQ(odd, json::array());

  // Typing into the field writes the member and signals "youtube"; without an object nothing is kept.
  mwtest::Harness h;
  json youtube = {{"clientSecret", "abc"}};
  bool shown = false;
  // Window and cursor are fixed so the field lies in the same place in each frame. The click at
  // (100, 66) depends on these numbers and on the label's height, so change them together.
  auto draw = [&](json* object) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("field");
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    settingTextField(object, ctx, "Client secret", "clientSecret", 400, "", &shown);
    ImGui::End();
  };
  // Drops the "speech" signal from above, so that the exact comparison below sees only what typing
  // caused.
  signals.clear();
  h.click(ImVec2(100, 66), [&] { draw(&youtube); });
  mwtest::Harness::type("x");
  // The typed letter reaches the field when later frames are drawn. It lands at the end of the
  // text, giving "abcx", and the second frame must not signal again.
  h.frames(2, [&] { draw(&youtube); });
  EXPECT_EQ(youtube["clientSecret"], "abcx");
  EXPECT_EQ(signals, std::vector<std::string>{"youtube"});
  signals.clear();
  // A null object must still draw without a crash and raise no signal.
  h.frames(2, [&] { draw(nullptr); });
  EXPECT_TRUE(signals.empty());
}
