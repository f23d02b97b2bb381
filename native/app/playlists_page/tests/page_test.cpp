// The page and its controls in a headless ImGui: committed and live fields, the time picker, and a
// session of the wrong shapes that opens on every tab, changes nothing by itself and writes back only
// what the operator changed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/playlists_page/controls.h"
#include "app/playlists_page/editors.h"
#include "app/playlists_page/page_texts.h"
#include "app/services/playout/playout.h"
#include "app/services/playout/tests/tz.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/imgui_harness.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::ui;
using namespace tavonel::ui::playlists;

namespace {

struct FieldTest : ::testing::Test {
  kittest::Harness h{ImVec2(800, 400)};
  std::string committed = "10", live;
  int committedReports = 0, liveReports = 0;
  FieldEdits edits;
  void frame() {
    h.frame([&] {
      ImGui::SetCursorScreenPos(ImVec2(20, 20));
      if (pageTextField(edits, "##c", committed, 200)) ++committedReports;
      ImGui::SetCursorScreenPos(ImVec2(20, 80));
      if (pageTextField(edits, "##l", live, 200, "hint", nullptr, true)) ++liveReports;
    });
  }
  // A click well apart from the last one, so that it is never taken for a double click.
  void clickAt(ImVec2 p) {
    for (int i = 0; i < 30; ++i) frame();
    imguitest::clickOverFrames(p, [&] { frame(); });
  }
};

}  // namespace

TEST_F(FieldTest, ACommittedFieldReportsOnceOnEnterOrOnLeavingAfterAnEdit) {
  frame();
  clickAt(ImVec2(100, 36));
  h.key(ImGuiKey_End);
  frame();
  h.type("5");
  frame();
  h.type("0");
  frame();
  EXPECT_EQ(committedReports, 0);  // typing alone reports nothing
  h.key(ImGuiKey_Enter);
  frame();
  frame();
  frame();
  EXPECT_EQ(committedReports, 1);
  EXPECT_EQ(committed, "1050");

  // Typed, then left by clicking elsewhere: the typed text survives the caller's own copy.
  clickAt(ImVec2(100, 36));
  h.type("7");
  frame();
  committed = "1050";  // a caller that makes the text afresh from the stored value every frame
  clickAt(ImVec2(600, 300));
  frame();
  EXPECT_EQ(committedReports, 2);
  EXPECT_EQ(committed, "10507");

  // Entered and left without a change: nothing.
  clickAt(ImVec2(100, 36));
  clickAt(ImVec2(600, 300));
  frame();
  EXPECT_EQ(committedReports, 2);

  // A live field reports every change.
  clickAt(ImVec2(100, 96));
  h.type("a");
  frame();
  h.type("b");
  frame();
  EXPECT_EQ(liveReports, 2);
  EXPECT_EQ(live, "ab");
}

namespace {

// A session of the wrong shapes beside valid records.
json badSession() {
  json clip = {{"id", "c1"}, {"path", "/a.mp4"}};
  json playlist = {{"id", "p1"}, {"name", "Morning"}, {"items", json::array({"x", clip})}};
  json brk = {{"id", "b1"},
              {"name", "Ads"},
              {"kind", 5},
              {"clips", json::array({7, {{"id", "k"}, {"path", "/ad.mp4"}, {"duration", "x"}}})},
              {"schedule", {{"mode", "times"}, {"times", {"lunch", "teatime", 9, "09:00"}}, {"days", {"mon", 8}}}},
              {"maxWait", "soon"}};
  json sq = {{"id", "s1"}, {"rect", "wide"}, {"schedule", {{"mode", "every"}, {"every", "often"}}}};
  return {{"playlists", json::array({"junk", 3, playlist})},
          {"breaks",
           {{"armed", false}, {"onlyLive", true}, {"list", json::array({"broken", brk})}, {"squeezes", json::array({false, sq})}}}};
}

struct PageTest : ::testing::Test {
  bool zone = playout_test::kZonePinned;
  kittest::Harness h{ImVec2(1280, 860)};
  AppState app;
  PageContext ctx{.app = app};
  PlaylistsPage page;
  std::vector<std::string> requests;
  int reports = 0;
  ImVec2 origin;
  void SetUp() override {
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    ctx.settingsChanged = [this](const std::string& what) {
      EXPECT_EQ(what, "setup");
      ++reports;
    };
  }
  void frame() {
    h.frame([&] {
      origin = ImGui::GetCursorScreenPos();
      ctx.width = ImGui::GetIO().DisplaySize.x - 16;
      ctx.height = ImGui::GetIO().DisplaySize.y - 16;
      drawPlaylists(page, ctx);
    });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void clickAt(ImVec2 p) {
    imguitest::clickOverFrames(p, [&] { frame(); });
  }
};

}  // namespace

TEST_F(PageTest, AWronglyShapedSessionOpensEveryTabAndChangesNothingByItself) {
  app.setup = badSession();
  const json before = app.setup;
  for (int tab : {0, 1, 2}) {
    page.tab = tab;
    frames(3);
  }
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(app.setup, before);
  EXPECT_EQ(page.selectedPlaylistId, "p1");
  EXPECT_EQ(page.selectedBreakId, "b1");
  EXPECT_EQ(page.selectedSqueezeId, "s1");

  // "breaks" that is no object: the page opens on the default block.
  app.setup["breaks"] = "no breaks here";
  page.tab = 1;
  frames(2);
  EXPECT_EQ(app.setup["breaks"]["list"], json::array());
  EXPECT_EQ(page.selectedBreakId, "");
  EXPECT_EQ(reports, 0);
}

// A show with no playlists or breaks stays as it was when the page is only looked at (else the
// project counts as changed and closing asks to save it).
TEST_F(PageTest, LookingAtAShowWithoutRecordsAddsNoneToIt) {
  const json noBreaks = json::parse(R"({"inputs": []})");
  const json breaksWithoutSqueezes = json::parse(R"({"breaks": {"armed": false, "list": [], "onlyLive": true}})");
  for (const json& show : {noBreaks, breaksWithoutSqueezes}) {
    app.setup = show;
    for (int tab : {0, 1, 2}) {
      page.tab = tab;
      frames(3);
      EXPECT_EQ(app.setup, show) << tab << " " << show.dump();
    }
  }
  EXPECT_EQ(reports, 0);
}

TEST_F(PageTest, TheAutomationSwitchWritesOnlyArmedAndTellsTheOperator) {
  app.setup = badSession();
  page.tab = 1;
  frames(2);
  json expected = app.setup;
  // The switch sits at the right end of the automation card's top row (interface scale 1).
  kit::Fonts& F = kit::fonts();
  const float rowH = std::max(lineHeight(F.interSemiBold13, 1.4f) +
                                  wrappedTextHeight(F.interRegular11, automationText(false, true), 288 - 116, 1.4f),
                              28.0f);
  const ImVec2 card(origin.x + 12, origin.y + 12 + 64 + 12);
  clickAt(ImVec2(card.x + 288 - 12 - 22, card.y + 12 + rowH / 2));
  frames(2);
  expected["breaks"]["armed"] = true;
  EXPECT_EQ(app.setup, expected);
  EXPECT_EQ(reports, 1);
  ASSERT_FALSE(app.notices.empty());
  EXPECT_EQ(app.notices.back().title, "Automation is ON — adverts, idents and squeezebacks play at their times.");
  EXPECT_EQ(app.notices.back().level, 2);
}

TEST_F(PageTest, ACreateRequestMakesAPlaylistOnTheFirstTabAndAsksForItsInput) {
  app.setup = {{"playlists", {{{"id", "a"}, {"name", "Playlist 1"}}}}};
  page.tab = 2;
  app.pages.createKind = "playlist";
  frame();
  EXPECT_EQ(page.tab, 0);
  ASSERT_EQ(app.setup["playlists"].size(), 2u);
  EXPECT_EQ(app.setup["playlists"][1]["name"], "Playlist 2");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "action:plAddInput:" + app.setup["playlists"][1]["id"].get<std::string>());
  EXPECT_EQ(reports, 1);
  // A tab asked for from elsewhere wins on the frame it arrives.
  app.pages.playlistsTab = "squeezes";
  frame();
  EXPECT_EQ(page.tab, 2);
  EXPECT_TRUE(app.pages.playlistsTab.empty());
}

// Deleting a playlist that is on the switcher takes its input off and the playlist out of the show, and
// keeps the other playlist (taking the input off writes the show anew under the editor's feet).
TEST_F(PageTest, DeletingAPlaylistOnTheSwitcherTakesItsInputOffAndTheRecordOut) {
  app.setup = {{"playlists", {{{"id", "a"}, {"name", "Morning"}, {"items", json::array()}},
                              {{"id", "b"}, {"name", "Evening"}, {"items", json::array()}}}}};
  Input in;
  in.num = 1;
  in.name = "Morning";
  in.kind = "playlist";
  in.id = "in1";
  in.settings = {{"kind", "playlist"}, {"id", "in1"}, {"name", "Morning"}, {"playlistId", "a"}};
  app.inputs.push_back(in);
  page.selectedPlaylistId = "a";
  const EditorArea area{40, 40, 800, 800};
  const auto draw = [&] { drawPlaylistEditor(page, ctx, area); };
  h.frames(2, draw);
  const ImVec2 del(area.x + area.w - 28 + 14, area.y + 2 + 14);
  imguitest::clickOverFrames(del, [&] { h.frame(draw); });
  EXPECT_EQ(app.inputs.size(), 1u) << "one click only arms the delete";
  imguitest::clickOverFrames(del, [&] { h.frame(draw); });
  EXPECT_TRUE(app.inputs.empty());
  ASSERT_EQ(app.setup["playlists"].size(), 1u) << app.setup.dump();
  EXPECT_EQ(app.setup["playlists"][0]["id"], "b");
  EXPECT_EQ(app.setup["inputs"], json::array());
  EXPECT_TRUE(page.selectedPlaylistId.empty());
}

TEST_F(PageTest, TheSqueezebackEndsOnlyWhileOnAirAndTheLookOpensTheDesigner) {
  playout::Playout runtime;
  page.playout = &runtime;
  app.setup = {{"breaks", {{"squeezes", {{{"id", "s1"}, {"name", "Sponsor"}, {"enabled", true}}}}}}};
  page.tab = 2;
  frames(2);
  // Header row, right to left: delete, Run now, End (interface scale 1).
  const float mainX = origin.x + 312 + 16, W = ctx.width - 312 - 32, top = origin.y + 16;
  const float runX = mainX + W - 28 - 8 - pageButtonWidth("Run now", true);
  const float endX = runX - 8 - pageButtonWidth("End", true);
  clickAt(ImVec2(endX + 10, top + 16));
  EXPECT_FALSE(runtime.endSqueezeRequested);  // nothing on air: End does nothing
  runtime.squeezeOnAirId = "other";
  clickAt(ImVec2(endX + 10, top + 16));
  EXPECT_FALSE(runtime.endSqueezeRequested);  // another squeezeback on air
  runtime.squeezeOnAirId = "s1";
  clickAt(ImVec2(endX + 10, top + 16));
  EXPECT_TRUE(runtime.endSqueezeRequested);
  clickAt(ImVec2(runX + 10, top + 16));
  EXPECT_EQ(runtime.squeezeRequest, "s1");

  // A double click on the look asks for the designer; a single one does not.
  const float strip = lineHeight(kit::fonts().interRegular12, 1.5f) + 20;
  const float lookTop = top + 32 + 12 + strip + 12;
  const ImVec2 look(mainX + W / 2, lookTop + 40);
  clickAt(look);
  EXPECT_TRUE(requests.empty());
  frames(30);  // well past the double-click time
  h.mouseAt(look);
  frame();
  for (int i = 0; i < 2; ++i) {
    h.mouseButton(true);
    frame();
    h.mouseButton(false);
    frame();
  }
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "squeeze-designer:s1");
  EXPECT_EQ(reports, 0);
}

namespace {

// The clip list alone at the window's corner: rows 66 units high, 2 apart, under a 4-unit margin.
struct ClipListTest : ::testing::Test {
  kittest::Harness h{ImVec2(900, 400)};
  AppState app;
  PageContext ctx{.app = app};
  PlaylistsPage page;
  json items = json::array({{{"id", "a"}, {"name", "A"}}, {{"id", "b"}, {"name", "B"}}, {{"id", "c"}, {"name", "C"}}});
  ClipListResult last;
  int moves = 0;
  void frame() {
    h.frame([&] {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      last = drawClipList(page, ctx, items, "", at, ImVec2(800, 300), ClipListMode::Playlist, "");
      if (last.moveFrom >= 0 && last.moveTo >= 0) {
        moveClip(items, last.moveFrom, last.moveTo);
        ++moves;
      }
    });
  }
  float rowY(int i) { return 8 + 4 + 68.0f * static_cast<float>(i) + 33; }
  void drag(int from, int to) {
    for (int i = 0; i < 20; ++i) frame();
    h.mouseAt(ImVec2(400, rowY(from)));
    frame();
    h.mouseButton(true);
    frame();
    h.mouseAt(ImVec2(400, rowY(from) + 12));
    frame();
    frame();
    h.mouseAt(ImVec2(400, (rowY(from) + rowY(to)) / 2));
    frame();
    h.mouseAt(ImVec2(400, rowY(to)));
    frame();
    frame();
    h.mouseButton(false);
    frame();
    frame();
  }
  std::string order() {
    std::string s;
    for (const json& c : items) s += c["id"].get<std::string>();
    return s;
  }
};

}  // namespace

// The row under the mouse is found while the dragged row holds the mouse, so a release on another
// row reports the move (down: below the target, up: above it), and one on the row itself does not.
TEST_F(ClipListTest, DraggingARowOntoAnotherMovesIt) {
  drag(0, 2);
  EXPECT_EQ(order(), "bca");
  drag(2, 0);
  EXPECT_EQ(order(), "abc");
  drag(1, 1);
  EXPECT_EQ(order(), "abc");
  EXPECT_EQ(moves, 2);
  EXPECT_EQ(page.dragSource, -1);
}
