/*
 * Checks how the graphics editor page changes its state when items are added, stage commands run
 * and frames are drawn. The first tests call the functions directly on a bare page and read the
 * working copy, the names, the selection and the notices. The later ones draw whole frames through
 * a test harness with simulated time and mouse, because loading, timed commands and clicks take
 * effect only as frames pass. Two environment variables steer the page in some of them; they
 * belong to the process, so each test that sets one also unsets it before a later test can see it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "app/graphics/page/editor_page.h"
#include "app/graphics/page/library_preview.h"
#include "app/models/graphics/catalogue.h"
#include "app/models/graphics/document.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel;
using namespace tavonel::ui;
using nlohmann::json;

// Looks an entry up by its id. An unknown id fails the test but still returns an empty object,
// since the fatal gtest macros need a function that returns void. The object is static so that the
// returned reference stays valid.
const json& builtin(const std::string& id) {
  for (const json& e : graphics::builtinLibrary())
    if (e.value("id", "") == id) return e;
  ADD_FAILURE() << id;
  static const json none = json::object();
  return none;
}

// Builds a library entry of the user's own kind with one text field and no layers. A hold time of
// 0 or less and a false full-screen flag leave their keys out altogether, so the code under test
// meets an absent key and not a zero.
json templateEntry(const std::string& name, double holdMs, bool fullscreen = false) {
  json def = {{"name", name}, {"fields", json::array({{{"id", "title"}, {"default", "Hello"}}})}, {"layers", json::array()}};
  if (holdMs > 0) def["holdMs"] = holdMs;
  if (fullscreen) def["fullscreen"] = true;
  return {{"id", "user:" + name + ".tavo"}, {"name", name}, {"category", "Titles"}, {"def", def}};
}

// The least state that adding an item needs: the application and a page, with no interface
// context.
struct Page {
  AppState app;
  GraphicsPage page;
  // Indexing a null working copy here would turn it into an object, so tests that expect null
  // check the working copy itself and don't call this first. The result is const: check the size
  // before indexing into it.
  const json& layers() { return page.editor.workingCopy["layers"]; }
};

TEST(GraphicsAddItem, FirstItemNamesTheWorkspaceAndLaterOnesStackByKind) {
  Page p;
  p.app.setup = {{"graphics", json::array({{{"id", "gA"}, {"name", "Item"}, {"slot", 1}}})}};
  // Nothing open: a new workspace gets the item and is named after it, unique among the session's.
  addToWorkspace(p.page, p.app, builtin("builtin:text"));
  // Each shape is put at index 0 and each text at the end, so the four additions end up as
  // ellipse, rectangle, first text, second text.
  addToWorkspace(p.page, p.app, builtin("builtin:shape-rect"));
  addToWorkspace(p.page, p.app, builtin("builtin:shape-ellipse"));
  addToWorkspace(p.page, p.app, builtin("builtin:text"));
  ASSERT_TRUE(p.page.editor.workingCopy.is_object());
  EXPECT_TRUE(p.page.editor.isNew);
  EXPECT_TRUE(p.page.editor.dirty);
  // Built-in items have no name of their own: "Item", made unique among the session's graphics.
  EXPECT_EQ(p.page.editor.workingCopy["name"], "Item 2");
  ASSERT_EQ(p.layers().size(), 4u);
  // Shapes go to the back, the newest behind the others; the rest in front.
  EXPECT_EQ(p.layers()[0]["name"], "Item 3");
  // Item names are numbered in the order of adding, not of stacking: the ellipse was the third one
  // added and is "Item 3" although it lies at the back.
  EXPECT_EQ(p.layers()[0]["shape"], "ellipse");
  EXPECT_EQ(p.layers()[1]["name"], "Item 2");
  EXPECT_EQ(p.layers()[2]["name"], "Item");
  EXPECT_EQ(p.layers()[2]["type"], "text");
  EXPECT_EQ(p.layers()[3]["name"], "Item 4");
  EXPECT_NE(p.layers()[2]["id"], p.layers()[3]["id"]);
  for (const json& item : p.layers()) {
    EXPECT_TRUE(item["slot"].is_null());
    EXPECT_EQ(item["duration"], 0);
  }
  EXPECT_EQ(p.page.editor.selectedItemId, p.layers()[3]["id"]);
  ASSERT_FALSE(p.app.notices.empty());
  // Two separate numberings meet here. "Item 4" is unique among the workspace's items, "Item 2"
  // among the session's graphics, where "Item" is taken by gA.
  EXPECT_EQ(p.app.notices.back().title, "Added \"Item 4\" to \"Item 2\" \xe2\x80\x94 press Save to send it to the switcher");
  EXPECT_EQ(p.app.notices.back().level, 1);
  EXPECT_EQ(p.app.notices.back().id, "");
}

TEST(GraphicsAddItem, OnlyNamesTheEditorGaveAreReplacedByTheFirstItem) {
  const struct {
    const char* name;
    const char* after;
  } cases[] = {{"Workspace", "Item"}, {"Workspace x7", "Item"}, {"Workspace 12", "Item"},
               {"Workspace-7", "Workspace-7"}, {"Workspace x", "Workspace x"}, {"Opening", "Opening"}};
  // A name counts as given by the editor when it is "Workspace" alone or followed by a space and a
  // number, with or without an x before the digits. A hyphen, or an x without digits, makes it the
  // user's own name, which stays.
  for (const auto& c : cases) {
    Page p;
    graphics::loadWorkspace(p.page.editor, {{"id", "g1"}, {"name", c.name}, {"layers", json::array()}}, false);
    addToWorkspace(p.page, p.app, builtin("builtin:shape-rect"));
    EXPECT_EQ(p.page.editor.workingCopy["name"], c.after) << c.name;
  }
}

TEST(GraphicsAddItem, TemplatesSetTheHoldTimeOnlyAsFirstItemAndFullScreenOnesGoToTheBack) {
  Page p;
  addToWorkspace(p.page, p.app, templateEntry("Lower", 4560));
  // 4560 ms are 4.56 s, kept to one decimal as 4.6.
  EXPECT_DOUBLE_EQ(p.page.editor.workingCopy["duration"].get<double>(), 4.6);
  EXPECT_EQ(p.page.editor.workingCopy["name"], "Lower");
  addToWorkspace(p.page, p.app, templateEntry("Backdrop", 9000, true));
  EXPECT_DOUBLE_EQ(p.page.editor.workingCopy["duration"].get<double>(), 4.6);
  EXPECT_EQ(p.layers()[0]["name"], "Backdrop");
  EXPECT_EQ(p.layers()[1]["type"], "template");

  Page second;
  // The text came first, so the template's 4.6 s are not taken over and the duration stays 0.
  addToWorkspace(second.page, second.app, builtin("builtin:text"));
  addToWorkspace(second.page, second.app, templateEntry("Lower", 4560));
  EXPECT_EQ(graphics::gfxNum(second.page.editor.workingCopy, "duration", -1), 0);
}

TEST(GraphicsAddItem, PictureInPictureShowsTheFirstInputAndErrorEntriesAddNothing) {
  Page p;
  p.app.inputs.emplace_back();
  p.app.inputs.back().id = "in7";
  addToWorkspace(p.page, p.app, builtin("builtin:pip"));
  EXPECT_EQ(p.layers()[0]["inputId"], "in7");

  Page bad;
  addToWorkspace(bad.page, bad.app, {{"id", "user:x.tavo"}, {"name", "x"}, {"error", true}});
  EXPECT_TRUE(bad.page.editor.workingCopy.is_null());
  EXPECT_TRUE(bad.app.notices.empty());
}

// With inPageBody set, a new workspace is only queued. The item must go into the queued one, or it
// would be lost when the deferred action replaces the working copy.
TEST(GraphicsAddItem, AnItemAddedWhileALoadWaitsGoesIntoThePendingWorkspace) {
  Page p;
  p.page.editor.inPageBody = true;
  graphics::newWorkspace(p.app.setup, p.page.editor);  // waits for the end of the frame
  addToWorkspace(p.page, p.app, builtin("builtin:time"));
  EXPECT_TRUE(p.page.editor.workingCopy.is_null());
  graphics::runDeferredWorkspaceAction(p.page.editor);
  ASSERT_EQ(p.layers().size(), 1u);
  EXPECT_TRUE(p.page.editor.dirty);
  EXPECT_TRUE(p.page.editor.isNew);
  EXPECT_EQ(p.page.editor.selectedItemId, p.layers()[0]["id"]);
  EXPECT_EQ(p.page.editor.workingCopy["name"], "Item");
}

TEST(GraphicsStageCommands, PiecesAreParsedAndRunByTheirText) {
  // Five pieces go in and four come out: "noat" has no @ and is dropped, while the comma inside
  // the parentheses doesn't split a(1,2).
  const auto parsed = parseStageCommands("bg2@0,speed1@0.5,noat,a(1,2)@x,replay@3");
  ASSERT_EQ(parsed.size(), 4u);
  EXPECT_EQ(parsed[2].command, "a(1,2)");
  EXPECT_EQ(parsed[2].delay, 0);  // unreadable number reads as 0
  EXPECT_EQ(parsed[3].delay, 3);

  const struct {
    const char* command;
    int bg, speed;
    const char* oneShot;
  } cases[] = {{"bg9", 7, 2, ""},     {"bg-3", 0, 2, ""},    {"bgx", 0, 2, ""},        {"speed0", 5, 0, "replay"},
               {"speed2", 5, 1, "replay"}, {"speed7", 5, 2, "replay"}, {"open-data", 5, 2, ""}, {"close-x", 5, 2, ""},
               {"playout", 5, 2, "playout"}, {"a(1,2)", 5, 2, "a(1,2)"}, {"loops", 5, 2, "loops"}};
  // A fresh page starts at background 5 and speed index 2, so those values in the table mean
  // "unchanged". Backgrounds are clamped to 0..7. Speeds count from 1 in the command and from 0 in
  // the index, clamped to 0..2: speed2 gives 1, speed0 gives 0, speed7 gives 2. Words that are not
  // handled, such as "loops", pass through as the one-shot command.
  for (const auto& c : cases) {
    GraphicsPage page;
    runStageCommand(page, c.command);
    EXPECT_EQ(page.stageBackground, c.bg) << c.command;
    EXPECT_EQ(page.editorSpeedIndex, c.speed) << c.command;
    EXPECT_EQ(page.editorCommand, c.oneShot) << c.command;
  }
  GraphicsPage page;
  runStageCommand(page, "loop");
  EXPECT_TRUE(page.editorLoop);
  EXPECT_EQ(page.editorCommand, "replay");
  // Switching the loop off also takes back the replay that switching it on had asked for.
  runStageCommand(page, "loop");
  EXPECT_FALSE(page.editorLoop);
  EXPECT_EQ(page.editorCommand, "");
  runStageCommand(page, "fullscreen");
  EXPECT_TRUE(page.editorFullScreen);
}

// Draws the real page in a window of the harness. The context is built anew each frame, and the
// page's requests are only recorded, never answered, so a test supplies by hand whatever state an
// answer would bring.
struct PageFrames {
  mwtest::Harness h{ImVec2(1400, 820)};
  Page p;
  std::vector<std::string> requests;
  void frame() {
    h.frame([&] {
      mwtest::inWindow("graphics", [&] {
        PageContext ctx{p.app};
        ctx.width = 1380;
        ctx.height = 800;
        ctx.request = [&](const std::string& r) { requests.push_back(r); };
        drawGraphics(p.page, ctx);
      });
    });
  }
  // Moving, pressing and releasing get a frame each, as Dear ImGui's buttons by default react to a
  // release over the item that was pressed.
  void click(ImVec2 at) {
    h.mouseAt(at);
    frame();
    h.mouseButton(true);
    frame();
    h.mouseButton(false);
    frame();
  }
};

TEST(GraphicsEditorPage, TimedStageCommandsRunWhenTheirDelayHasPassedAndALongValueIsIgnored) {
  setenv("TAVONEL_GFX_STAGE", "bg2@0,speed1@0.5,replay@3", 1);
  PageFrames f;
  f.h.dt = 0.25f;
  f.frame();
  EXPECT_EQ(f.p.page.stageBackground, 2);
  EXPECT_EQ(f.p.page.editorSpeedIndex, 2);
  // Cleared so that the replay seen two frames later can only come from speed1, which asks for one
  // itself.
  f.p.page.editorCommand.clear();
  f.frame();
  f.frame();
  EXPECT_EQ(f.p.page.editorSpeedIndex, 0);
  EXPECT_EQ(f.p.page.editorCommand, "replay");
  f.p.page.editorCommand.clear();
  // Eleven frames of 0.25 s make at most 2.75 s, still short of 3; the four after them bring it
  // safely past.
  for (int i = 0; i < 8; ++i) f.frame();
  EXPECT_EQ(f.p.page.editorCommand, "") << "not before its 3 s";
  for (int i = 0; i < 4; ++i) f.frame();
  EXPECT_EQ(f.p.page.editorCommand, "replay");
  EXPECT_TRUE(f.p.page.stageCommands.empty());

  // Six characters plus 250 make 256. The whole value is dropped, even the valid bg2 at its start,
  // so the background keeps its default of 5.
  setenv("TAVONEL_GFX_STAGE", ("bg2@0," + std::string(256 - 6, 'x')).c_str(), 1);
  PageFrames longer;
  longer.frame();
  EXPECT_EQ(longer.p.page.stageBackground, 5);
  unsetenv("TAVONEL_GFX_STAGE");
}

TEST(GraphicsEditorPage, OpensTheFirstListedWorkspaceAndClosesOneDeletedElsewhere) {
  PageFrames f;
  f.p.app.setup = {{"graphics", json::array({{{"id", "gB"}, {"name", "B"}, {"slot", 4}, {"layers", json::array()}},
                                             {{"id", "gA"}, {"name", "A"}, {"slot", 2}, {"layers", "bad"}}})}};
  f.frame();
  // gA opens although gB comes first in the array, and its unusable layers are replaced by an
  // array.
  EXPECT_EQ(f.p.page.editor.editedWorkspaceId, "gA");
  EXPECT_TRUE(f.p.page.editor.workingCopy["layers"].is_array());
  f.p.app.setup["graphics"].erase(1);
  f.frame();
  EXPECT_EQ(f.p.page.editor.editedWorkspaceId, "gB");
  f.p.app.setup["graphics"] = json::array();
  f.frame();
  EXPECT_TRUE(f.p.page.editor.workingCopy.is_null());
  // The page intent of "graphics:new".
  f.p.app.pages.createKind = "workspace";
  f.frame();
  EXPECT_TRUE(f.p.page.editor.isNew);
  EXPECT_TRUE(f.p.app.pages.createKind.empty());
}

TEST(GraphicsEditorPage, AGraphicAskedForFromASwitcherCardOpensWhenThePageNextDraws) {
  PageFrames f;
  f.p.app.setup = {{"graphics", json::array({{{"id", "gA"}, {"name", "A"}, {"slot", 1}, {"layers", json::array()}},
                                             {{"id", "gB"}, {"name", "B"}, {"slot", 2}, {"layers", json::array()}}})}};
  f.frame();
  ASSERT_EQ(f.p.page.editor.editedWorkspaceId, "gA");
  graphics::requestGraphicsWorkspace(f.p.page.editor, "gB");
  f.frame();
  EXPECT_EQ(f.p.page.editor.editedWorkspaceId, "gB");
  EXPECT_EQ(f.p.page.editor.requestedWorkspaceId, "") << "served once";
  graphics::requestGraphicsWorkspace(f.p.page.editor, "gone");
  f.frame();
  EXPECT_EQ(f.p.page.editor.editedWorkspaceId, "gB") << "an id no longer listed changes nothing";
}

TEST(GraphicsEditorPage, LibraryCardsAddOnAClickAndAnErrorCardAddsNothing) {
  setenv("TAVONEL_GFX_TAB", "library", 1);
  PageFrames f;
  f.p.app.graphicsLibrary = json::array({{{"id", "user:bad.tavo"}, {"source", "user"}, {"file", "bad.tavo"},
                                          {"name", "bad.tavo"}, {"category", "Could not load"},
                                          {"description", "Not a template."}, {"error", true}}});
  f.frame();
  unsetenv("TAVONEL_GFX_TAB");
  EXPECT_EQ(f.p.page.sideTab, 1);
  // The list starts below the browse button and the search field; the first group is Shapes.
  const float left = 8 + 10, listTop = 8 + 54 + 32 + 16 + 32 + 8;
  // These sums repeat the page's layout: the list starts at 150, its heading takes 23, and the
  // click lands 30 into the first card, at (58, 203). They must be changed along with the page's
  // heights or the click misses.
  const float headH = 2 + 13 + 8;  // spacer, heading row, gap
  const ImVec2 firstCard(left + 40, listTop + headH + 30);
  f.click(firstCard);
  ASSERT_TRUE(f.p.page.editor.workingCopy.is_object());
  ASSERT_EQ(f.p.page.editor.workingCopy["layers"].size(), 1u);
  EXPECT_EQ(f.p.page.editor.workingCopy["layers"][0]["type"], "shape");
  EXPECT_EQ(f.p.page.editor.workingCopy["name"], "Item");
  EXPECT_TRUE(f.p.page.editor.isNew);
  // The search narrows the list to the error entry, which adds nothing.
  f.p.page.librarySearch = "bad.tavo";
  f.click(firstCard);
  EXPECT_EQ(f.p.page.editor.workingCopy["layers"].size(), 1u);
  // A frame with no matches at all comes between, to show that the list recovers from being empty.
  f.p.page.librarySearch = "no such thing at all";
  f.frame();
  f.p.page.librarySearch.clear();
  f.requests.clear();
  f.click(firstCard);
  EXPECT_EQ(f.p.page.editor.workingCopy["layers"].size(), 2u);
  EXPECT_TRUE(f.requests.empty());
  // Until the library is scanned the tab shows the built-ins and asks for it every frame.
  f.p.app.graphicsLibrary = nullptr;
  f.frame();
  f.frame();
  EXPECT_EQ(std::count(f.requests.begin(), f.requests.end(), "action:gfxlib:load"), 2);
}

TEST(GraphicsLibraryPreview, SmallItemsAreZoomedToTheirContentInsideTheStage) {
  const ImVec2 a(0, 0), b(192, 108);
  // The item is shown through a 768 x 432 window. Centred on the item's middle (1800, 1000) it
  // would start at (1416, 784) and reach past the stage, so it is pushed back to 1920 - 768 = 1152
  // and 1080 - 432 = 648.
  const StageView corner = previewView({1700, 950, 200, 100, true}, false, a, b);
  EXPECT_FLOAT_EQ(corner.stageX, 1152);
  EXPECT_FLOAT_EQ(corner.stageY, 648);
  EXPECT_FLOAT_EQ(corner.zoom, 192.0f / 768);
  EXPECT_FLOAT_EQ(previewView({100, 100, 1600, 200, true}, false, a, b).zoom, 192.0f / 1920);
  const StageView wide = previewView({0, 0, 1900, 100, true}, false, a, b);
  EXPECT_FLOAT_EQ(wide.zoom, 0.1f);
  EXPECT_FLOAT_EQ(wide.stageX, 0);
  // The flag asks for the whole stage, so even a small item is drawn at 192 / 1920 = 0.1.
  EXPECT_FLOAT_EQ(previewView({10, 10, 100, 100, true}, true, a, b).zoom, 0.1f);
}

}  // namespace
