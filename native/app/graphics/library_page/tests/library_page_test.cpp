/*
 * Drives the graphics library page through simulated frames, clicks and key presses, and checks
 * the state it leaves behind. A small rig owns the ImGui harness, the app and the page state, and
 * collects what the page asks its host for. Each input is followed by a drawn frame, since the
 * page reacts while it draws and click positions come from the targets it reported. The pure
 * helpers for counts, sizes, motion text and stage schedules are called directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/graphics/library_page/library_page.h"
#include "app/pages/page_host.h"
#include "app/pages/tests/page_window.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::ui;
using nlohmann::json;
using tavonel::AppState;

// The id is joined from source and name, so entry("news", ...) becomes "shipped:news" and passing
// "user" gives "user:news". The tests select, click and compare by that joined form.
json entry(const std::string& id, const std::string& category, bool motion, const std::string& source = "shipped") {
  return {{"id", source + ":" + id},
          {"source", source},
          {"file", id + ".xml"},
          {"name", id},
          {"category", category},
          {"description", "about " + id},
          {"def", {{"name", id}, {"motion", motion}, {"anim", "wipe"}, {"animMs", 700}, {"fields", json::array()}, {"layers", json::array()}}}};
}

// The lambdas hold this, so a rig must stay where it was built and not be copied or moved.
struct LibraryRig {
  mwtest::Harness h{ImVec2(1500, 920)};
  AppState app;
  GraphicsLibraryState state;
  std::vector<std::string> requests;
  std::vector<std::string> added;

  LibraryRig() {
    state.addToWorkspace = [this](AppState&, const json& e) { added.push_back(e["id"].get<std::string>()); };
  }
  // One page frame. The context is rebuilt each time while state and app persist, so whatever
  // carries over between frames has to live in those two.
  std::function<void()> body = [this] {
    tavonel::ui::pagetest::beginPageWindow("graphics-library");
    PageContext ctx{app};
    ctx.width = 1500;
    ctx.height = 920;
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    drawGraphicsLibrary(state, ctx);
    ImGui::End();
  };
  void frame(int n = 1) { h.frames(n, body); }
  // Draws one frame after the press, because the page only sees a key while it draws.
  void key(int scancode) {
    h.key(scancode);
    frame();
  }
  // Answers from what the page reported while drawing, so at least one frame has to run before
  // this or at() is used.
  bool has(const std::string& target) { return reportedTourTarget("graphics-library", target).has_value(); }
  ImVec2 at(const std::string& target) { return pagetest::targetPoint("graphics-library", target); }
};

// Scancodes name keys, not characters: kO presses the O key, while h.type("o") enters the letter.
constexpr int kDown = 81, kUp = 82, kO = 18, kSpace = 44, kEnter = 40, kEscape = 41;

TEST(GraphicsLibraryPage, TheCountsLineTellsTemplatesMotionAndBuiltIns) {
  AppState app;
  EXPECT_EQ(libraryCountsLine(libraryCounts(app)), "0 templates \xc2\xb7 0 with motion \xc2\xb7 14 built-in");
  // Only two of these three count as templates: the failed entry is left out, and just "a" has
  // motion.
  app.graphicsLibrary = json::array({entry("a", "Lower thirds", true), entry("b", "Titles", false),
                                     {{"id", "user:c"}, {"error", true}, {"category", "Could not load"}}});
  EXPECT_EQ(libraryCountsLine(libraryCounts(app)), "2 templates \xc2\xb7 1 with motion \xc2\xb7 14 built-in");

  LibraryRig r;
  r.frame(2);
  EXPECT_EQ(std::count(r.requests.begin(), r.requests.end(), "action:gfxlib:load"), 2)
      << "asked for every frame while the library is not loaded";
}

TEST(GraphicsLibraryPage, EveryNewSelectionSendsOneNewRevisionAndStaysValidUnderAFilter) {
  LibraryRig r;
  r.app.graphicsLibrary = json::array({{{"id", "bad"}, {"name", "Broken"}, {"category", "Could not load"}, {"error", true}},
                                       entry("news", "Lower thirds", true), entry("sport", "Sports", false, "user")});
  // The failed entry comes first in the array, yet the page must not start on it.
  r.frame();
  // The first graphic that loaded: the built-in shapes come first in the catalogue.
  EXPECT_EQ(r.state.librarySelectedId, "builtin:shape-rect");
  EXPECT_EQ(r.state.renderer.libraryRevision, 1);
  EXPECT_EQ(r.state.renderer.libraryTemplateId, "builtin:shape-rect");
  // Redrawing an unchanged selection must not raise the revision.
  r.frame(3);
  EXPECT_EQ(r.state.renderer.libraryRevision, 1);
  r.key(kDown);
  r.frame(2);
  EXPECT_EQ(r.state.librarySelectedId, "builtin:shape-rounded");
  EXPECT_EQ(r.state.renderer.libraryRevision, 2);
  // The item sent to the renderer carries the entry id behind a "lib-" prefix, while
  // libraryTemplateId holds the bare id.
  EXPECT_EQ(r.state.renderer.libraryTemplate["id"], "lib-builtin:shape-rounded");
  r.key(kUp);
  r.key(kUp);  // the first entry: Up does nothing
  EXPECT_EQ(r.state.librarySelectedId, "builtin:shape-rect");
  // Two presses but one real move: the revision goes from 2 to 3, and the second Up adds nothing.
  EXPECT_EQ(r.state.renderer.libraryRevision, 3);

  // A filter that hides the selection moves it to the first entry shown; clearing it keeps that one.
  r.h.click(r.at("filter"), r.body);
  r.h.type("sport");
  r.frame(2);
  EXPECT_EQ(r.state.libraryFilter, "sport");
  EXPECT_EQ(r.state.librarySelectedId, "user:sport");
  // An entry whose source is "user" gets a badge even without motion; a shipped one gets it here
  // for its motion, and the built-in text gets none.
  EXPECT_TRUE(r.has("badge:user:sport")) << "MINE";
  r.h.click(r.at("stage"), r.body);  // the field lets go of the keyboard
  r.state.libraryFilter.clear();
  r.frame();
  EXPECT_EQ(r.state.librarySelectedId, "user:sport");
  EXPECT_TRUE(r.has("badge:shipped:news")) << "MOTION";
  EXPECT_FALSE(r.has("badge:builtin:text"));
  // The last entry is the one that failed; Down reaches it and the stage shows nothing of it.
  for (int i = 0; i < 30; ++i) r.key(kDown);
  // Fourteen built-ins and three library entries make 17, so 30 presses reach the end from any
  // row, and the spare ones must not wrap round to the top.
  EXPECT_EQ(r.state.librarySelectedId, "bad");
  EXPECT_TRUE(r.state.renderer.libraryTemplateId.empty());
  // It cannot be picked with the mouse.
  r.state.librarySelectedId = "shipped:news";
  // Lets the page take up the selection set by hand before the click tries to change it.
  r.frame();
  r.h.click(r.at("row:bad"), r.body);
  EXPECT_EQ(r.state.librarySelectedId, "shipped:news");
}

TEST(GraphicsLibraryPage, KeysActOnlyWhileNoFieldTypes) {
  LibraryRig r;
  r.frame();
  r.key(kO);
  EXPECT_TRUE(r.state.libraryOverview);
  EXPECT_TRUE(r.state.renderer.libraryTemplateId.empty()) << "the overview shows no single graphic";
  // Taken while the overview is open, so the +1 below counts only the closing.
  const int64_t before = r.state.renderer.libraryRevision;
  r.key(kEnter);
  EXPECT_FALSE(r.state.libraryOverview);
  EXPECT_EQ(r.state.renderer.libraryRevision, before + 1) << "closing the overview sends the graphic again";
  r.key(kO);
  r.key(kEscape);
  EXPECT_FALSE(r.state.libraryOverview);
  r.key(kO);
  // Space does two things at once: it closes the overview and queues a replay.
  r.h.key(kSpace);
  r.h.frame(r.body);
  EXPECT_FALSE(r.state.libraryOverview);
  EXPECT_EQ(r.state.renderer.libraryCommand, "replay");
  // Building the request moves the command out of the state, so the order of these two checks
  // matters.
  EXPECT_EQ(libraryRenderRequest(r.state, ImGui::GetFrameCount()).command, "replay");
  EXPECT_TRUE(r.state.renderer.libraryCommand.empty()) << "a command is handed over once";

  // Typing in the filter: O is a letter and the arrows move the caret.
  r.h.click(r.at("filter"), r.body);
  const std::string selected = r.state.librarySelectedId;
  r.h.type("o");
  // A key press alone enters no text, so the filter stays "o" from the typing above, and the
  // shortcut must not open the overview either.
  r.key(kO);
  r.key(kDown);
  EXPECT_FALSE(r.state.libraryOverview);
  EXPECT_EQ(r.state.libraryFilter, "o");
  EXPECT_NE(r.state.librarySelectedId, "");
}

TEST(GraphicsLibraryPage, AddPutsTheTemplateInTheWorkspaceAndBringsTheEditor) {
  LibraryRig r;
  r.app.graphicsLibrary = json::array({entry("news", "Lower thirds", true)});
  // Selected before the first frame; the page keeps a selection that is valid instead of moving to
  // the first entry.
  r.state.librarySelectedId = "shipped:news";
  r.frame();
  r.h.click(r.at("gladd"), r.body);
  EXPECT_EQ(r.added, std::vector<std::string>{"shipped:news"});
  EXPECT_NE(std::find(r.requests.begin(), r.requests.end(), "graphics"), r.requests.end());
  // Nothing selectable: Add is off.
  LibraryRig empty;
  // An empty array is a library that loaded with nothing in it. The built-ins would still be
  // listed, so the filter has to hide those too.
  empty.app.graphicsLibrary = json::array();
  empty.state.libraryFilter = "nothing has this";
  empty.frame();
  empty.h.click(empty.at("gladd"), empty.body);
  EXPECT_TRUE(empty.added.empty());
}

TEST(GraphicsLibraryPage, StageCommandsRunOnTheirSchedule) {
  // Five pieces yield four commands, as "replay" has no @time. The number in bg9 is not checked
  // here but when the command runs.
  const auto sched = libraryStageSchedule("overview@0,bg3@1,replay,bg9@0,loop@2.5");
  ASSERT_EQ(sched.size(), 4u);
  EXPECT_EQ(sched[0], (std::pair<std::string, double>{"overview", 0}));
  EXPECT_EQ(sched[3], (std::pair<std::string, double>{"loop", 2.5}));
  // 256 letters plus "@1" make 258 characters, over the limit of 255, so the whole value is
  // dropped rather than cut.
  EXPECT_TRUE(libraryStageSchedule(std::string(256, 'a') + "@1").empty());
  GraphicsLibraryState s;
  runLibraryStageCommand(s, "bg9");
  // Background numbers are clamped to 0..6: bg9 ends at 6 and bg-2 at 0.
  EXPECT_EQ(s.libraryBackground, 6);
  runLibraryStageCommand(s, "bg-2");
  EXPECT_EQ(s.libraryBackground, 0);
  runLibraryStageCommand(s, "playout");
  EXPECT_EQ(s.renderer.libraryCommand, "playout");

  // Set before the rig draws its first frame, and unset at the end so that later tests in this
  // process do not run the schedule.
  setenv("TAVONEL_GFXLIB_STAGE", "overview@0,bg3@0.2", 1);
  LibraryRig r;
  r.frame();
  EXPECT_TRUE(r.state.libraryOverview);
  // Only the command due at 0 has run after one frame; bg3 waits for its 0.2 seconds.
  EXPECT_EQ(r.state.libraryBackground, 0);
  r.frame(30);
  EXPECT_EQ(r.state.libraryBackground, 3);
  unsetenv("TAVONEL_GFXLIB_STAGE");
}

TEST(GraphicsLibraryPage, StageAndOverviewSizes) {
  const StageSize s = libraryStageSize(1000, 400, 19);
  // Here height is the limit: 400 - 16 - 19 = 365, and 16:9 makes the width about 649. In the 600
  // by 900 area width is the limit, 600 - 16 = 584.
  EXPECT_NEAR(s.h, 400 - 16 - 19, 0.01);
  EXPECT_NEAR(s.w, s.h * 16 / 9, 0.01);
  const StageSize wide = libraryStageSize(600, 900, 19);
  EXPECT_NEAR(wide.w, 584, 0.01);
  // One column takes the width less 4 (200 gives 196), two columns share the width less 16 (416
  // gives 2 x 200). Even a width of 100 keeps one column.
  const std::pair<float, OverviewGrid> grids[] = {{200, {1, 196}}, {416, {2, 200}}, {100, {1, 96}}};
  for (const auto& [w, g] : grids) {
    const OverviewGrid got = overviewColumns(w);
    EXPECT_EQ(got.columns, g.columns) << w;
    EXPECT_NEAR(got.tile, g.tile, 0.01) << w;
  }
  EXPECT_EQ(libraryMotionText(entry("a", "Titles", true)), "wipe 700ms \xc2\xb7 motion");
  // An empty def falls back to slide and 500 ms; an entry with no def, as a built-in, gives no
  // text at all.
  EXPECT_EQ(libraryMotionText({{"def", json::object()}}), "slide 500ms");
  EXPECT_EQ(libraryMotionText({{"builtin", "text"}}), "");
}

TEST(GraphicsLibraryPage, TheOverviewPicksATileAndClosesItself) {
  LibraryRig r;
  r.app.graphicsLibrary = json::array({entry("news", "Shapes", true)});
  r.frame();
  r.key(kO);
  // The overview needs a frame of its own to report its tiles before one can be clicked.
  r.frame();
  r.h.click(r.at("tile:shipped:news"), r.body);
  EXPECT_FALSE(r.state.libraryOverview);
  EXPECT_EQ(r.state.librarySelectedId, "shipped:news");
  // The click closes the overview and selects; the frame after it hands the entry to the renderer.
  r.frame();
  EXPECT_EQ(r.state.renderer.libraryTemplateId, "shipped:news");
  EXPECT_FALSE(r.state.renderer.libraryEditorMode);
}

}  // namespace
