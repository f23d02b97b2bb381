// The stage column of the graphics editor: saving into the switcher over a session, the air and
// playback rows, the Workspaces list and the canvas editing under a synthetic mouse and keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/graphics/page/editor_page.h"
#include "app/graphics/page/renderer_link.h"
#include "app/graphics/page/saving.h"
#include "app/graphics/page/stage.h"
#include "app/graphics/page/workspaces_list.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel;
using namespace tavonel::ui;
using nlohmann::json;

json shape(const std::string& id, double dx = 0, double dy = 0) {
  return {{"id", id}, {"type", "shape"}, {"name", "Box " + id}, {"shape", "rect"}, {"width", 40}, {"height", 12},
          {"fill", "#14b8a6"}, {"dx", dx}, {"dy", dy}, {"scale", 1}, {"slot", nullptr}, {"duration", 0}};
}

json workspace(const std::string& id, json slot, json layers = json::array({shape("i1")})) {
  return {{"id", id}, {"type", "workspace"}, {"name", "W " + id}, {"slot", slot}, {"layers", layers}};
}

struct Session {
  AppState app;
  GraphicsPage page;
  std::vector<std::string> changed;
  PageContext ctx{app};
  Session() {
    ctx.settingsChanged = [this](const std::string& what) { changed.push_back(what); };
  }
  void graphics(json list) {
    app.setup = {{"graphics", list}};
    app.reloadGraphics();
  }
  json& saved(size_t i) { return app.setup["graphics"][i]; }
  void open(const json& ws, bool isNew) { graphics::loadWorkspace(page.editor, ws, isNew); }
};

TEST(GraphicsSaving, SlotsNamesAndReplacementFollowTheSwitcher) {
  const struct {
    const char* what;
    json session;
    json copy;
    bool isNew;
    json wantSlot;            // of the saved workspace
    json otherSlot;           // of the session's first graphic afterwards (when it is another one)
  } cases[] = {
      {"a new workspace takes the first free slot", json::array({workspace("a", 1), workspace("b", 2)}),
       workspace("n", nullptr), true, 3, 1},
      {"slots the switcher cannot show hold nothing", json::array({workspace("a", 0), workspace("b", 22), workspace("c", 2.5),
                                                                   workspace("d", "x"), workspace("e", "2")}),
       workspace("n", nullptr), true, 1, 0},
      {"a taken slot is swapped with the former one", json::array({workspace("o", 7), workspace("w", 4)}),
       workspace("w", 7), false, 7, 4},
      {"and taken away when there was none", json::array({workspace("o", 7), workspace("w", nullptr)}),
       workspace("w", 7), false, 7, nullptr},
      {"a bad slot of the workspace is saved as none and taken from nobody", json::array({workspace("o", 2), workspace("w", 5)}),
       workspace("w", 2.5), false, nullptr, 2},
      {"all 21 held: a new workspace gets none", [] {
         json all = json::array();
         for (int s = 1; s <= 21; ++s) all.push_back(workspace("s" + std::to_string(s), s));
         return all;
       }(), workspace("n", nullptr), true, nullptr, 1},
  };
  for (const auto& c : cases) {
    Session s;
    s.graphics(c.session);
    s.open(c.copy, c.isNew);
    const int64_t revision = s.page.editor.revision;
    EXPECT_TRUE(saveWorkspaceToSwitcher(s.page, s.ctx)) << c.what;
    const json* mine = nullptr;
    for (const json& g : s.app.setup["graphics"])
      if (g["id"] == c.copy["id"]) mine = &g;
    ASSERT_NE(mine, nullptr) << c.what;
    EXPECT_EQ((*mine)["slot"], c.wantSlot) << c.what;
    if (s.saved(0)["id"] != c.copy["id"] && c.otherSlot != 0) { EXPECT_EQ(s.saved(0)["slot"], c.otherSlot) << c.what; }
    EXPECT_FALSE(s.page.editor.dirty);
    EXPECT_FALSE(s.page.editor.isNew);
    EXPECT_EQ(s.page.editor.revision, revision) << "saving is no change of the working copy";
    EXPECT_EQ(s.page.saveGeneration, 2);
    EXPECT_EQ(s.changed, std::vector<std::string>{"setup"});
    // The switcher's list was rebuilt from what was written.
    const int slot = workspaceSlot(*mine);
    EXPECT_EQ(graphicIndex(s.app, c.copy["id"].get<std::string>()), slot ? slot - 1 : -1) << c.what;
  }
  // The odd slots other graphics had are left as they were, never rewritten.
  Session s;
  s.graphics(json::array({workspace("c", 2.5), workspace("d", "x")}));
  s.open(workspace("n", nullptr), true);
  saveWorkspaceToSwitcher(s.page, s.ctx);
  EXPECT_EQ(s.saved(0)["slot"], 2.5);
  EXPECT_EQ(s.saved(1)["slot"], "x");
  EXPECT_EQ(slotSummaryText(graphics::listWorkspaces(s.app.setup)),
            "3 saved \xc2\xb7 1 of 21 slots used \xc2\xb7 double-click a name to rename");
}

// Only whole slots 1..21 reach the switcher's list: 2.5 and 22 are never on air there.
TEST(GraphicsSaving, OnlyWholeSlotsReachTheSwitchersList) {
  AppState app;
  app.setup = {{"graphics", json::array({{{"id", "one"}, {"slot", 1}}, {{"id", "half"}, {"slot", 2.5}},
                                         {{"id", "twentytwo"}, {"slot", 22}}, {{"id", "none"}}})}};
  app.rebuildGraphics();
  EXPECT_EQ(graphicIndex(app, "one"), 0);
  EXPECT_EQ(graphicIndex(app, "half"), -1);
  EXPECT_EQ(graphicIndex(app, "twentytwo"), -1);
  EXPECT_EQ(graphicIndex(app, ""), -1);
  app.gfxSlots[0].onAir = true;
  EXPECT_TRUE(graphicOnAir(app, "one"));
  EXPECT_FALSE(graphicOnAir(app, "half"));
}

TEST(GraphicsSaving, EveryCopyIsReplacedBlankNamesBecomeUniqueAndAnEmptyWorkspaceIsRefused) {
  Session s;
  s.graphics(json::array({workspace("w", 3), {{"id", "x"}, {"name", "Workspace"}}, workspace("w", 3)}));
  json copy = workspace("w", 3, json::array({shape("i1"), shape("i2")}));
  copy["name"] = "   ";
  s.open(copy, false);
  ASSERT_TRUE(saveWorkspaceToSwitcher(s.page, s.ctx));
  EXPECT_EQ(s.saved(0)["name"], "Workspace 2");
  EXPECT_EQ(s.saved(2)["layers"].size(), 2u);
  EXPECT_EQ(s.saved(0), s.saved(2));
  EXPECT_EQ(s.page.editor.workingCopy["name"], "Workspace 2");

  s.page.editor.workingCopy["name"] = "  Opening  ";
  saveWorkspaceToSwitcher(s.page, s.ctx);
  EXPECT_EQ(s.saved(0)["name"], "  Opening");

  Session empty;
  empty.open(workspace("e", nullptr, json::array()), true);
  EXPECT_FALSE(saveWorkspaceToSwitcher(empty.page, empty.ctx));
  ASSERT_EQ(empty.app.notices.size(), 1u);
  EXPECT_EQ(empty.app.notices[0].level, 2);
  EXPECT_EQ(empty.app.notices[0].title, "Add at least one item from the Library before saving.");
  EXPECT_EQ(empty.page.sideTab, 1);
  EXPECT_TRUE(graphics::sessionGraphics(empty.app.setup).empty());
  EXPECT_TRUE(empty.changed.empty());
  EXPECT_EQ(empty.page.saveGeneration, 1);
  Session none;
  EXPECT_FALSE(saveWorkspaceToSwitcher(none.page, none.ctx));
}

TEST(GraphicsAirRow, TakeOnAirSavesFirstPreviewAndRevert) {
  Session s;
  s.graphics(json::array({workspace("a", 1)}));
  s.open(workspace("n", nullptr), true);
  takeOnAir(s.page, s.ctx);
  EXPECT_FALSE(s.page.editor.isNew);
  EXPECT_TRUE(graphicOnAir(s.app, "n"));
  EXPECT_EQ(s.saved(1)["slot"], 2);
  takeOnAir(s.page, s.ctx);
  EXPECT_FALSE(graphicOnAir(s.app, "n"));

  s.page.editor.workingCopy["layers"][0]["dx"] = 50;
  s.page.editor.dirty = true;
  sendToPreview(s.page, s.ctx);
  EXPECT_EQ(s.app.previewGfx, "n");
  EXPECT_EQ(s.saved(1)["layers"][0]["dx"], 50);

  s.page.editor.workingCopy["layers"][0]["dx"] = 99;
  s.page.editor.dirty = true;
  revertWorkspace(s.page, s.ctx);
  EXPECT_EQ(s.page.editor.workingCopy["layers"][0]["dx"], 50);
  EXPECT_FALSE(s.page.editor.dirty);

  // Without a slot: saved, but the switcher cannot show it.
  Session full;
  full.graphics(json::array({workspace("w", nullptr)}));
  full.open(workspace("w", nullptr), false);
  full.page.editor.dirty = true;
  takeOnAir(full.page, full.ctx);
  sendToPreview(full.page, full.ctx);
  ASSERT_EQ(full.app.notices.size(), 2u);
  EXPECT_EQ(full.app.notices[0].title, "Give the workspace a shortcut slot (Workspace settings) to take it on air.");
  EXPECT_EQ(full.app.notices[1].title, "Give the workspace a shortcut slot (Workspace settings) to send it to Preview.");
  EXPECT_TRUE(full.app.previewGfx.empty());

  json item = shape("i");
  item["duration"] = 5.7;
  item["dx"] = -12.6;
  EXPECT_EQ(itemStatusLine(item), "X -12 \xc2\xb7 Y 0 \xc2\xb7 100%      fade 450ms \xc2\xb7 auto-hide 5s");
  item["duration"] = 0;
  EXPECT_EQ(itemStatusLine(item).substr(itemStatusLine(item).size() - 10), "persistent");
}

TEST(GraphicsToolbar, AlignmentSetsTheOffsetFromTheTemplatesOwnPlaceAndResetUndoesIt) {
  Session s;
  json wide = shape("a", 55, 7);
  wide["width"] = 68.75;  // 1320 wide: its own place starts at x 300
  s.open(workspace("w", 1, json::array({wide})), false);
  s.page.editor.selectedItemId = "a";
  const json& item = s.page.editor.workingCopy["layers"][0];
  alignItem(s.page, s.ctx, 0);
  EXPECT_EQ(item["dx"], -108);
  EXPECT_TRUE(s.page.editor.dirty);
  alignItem(s.page, s.ctx, 2);
  EXPECT_EQ(item["dx"], 108);
  alignItem(s.page, s.ctx, 5);
  EXPECT_EQ(item["dy"], std::lround(972 - (540 + 64.8)));
  resetItem(s.page);
  EXPECT_EQ(item["dx"], 0);
  EXPECT_EQ(item["dy"], 0);
  EXPECT_EQ(item["scale"], 1);
  // A locked item stays where it is.
  s.page.editor.workingCopy["layers"][0]["locked"] = true;
  alignItem(s.page, s.ctx, 0);
  EXPECT_EQ(item["dx"], 0);
  EXPECT_EQ(stageBackgroundLabel(0, 3), "Auto \xc2\xb7 Game scene");
  EXPECT_EQ(stageBackgroundLabel(4, 3), "Dark");
}

// The page in a headless frame, with the stage where drawStageColumn put it.
struct StageFrames {
  mwtest::Harness h{ImVec2(1400, 820)};
  Session s;
  std::function<void()> body() {
    return [this] {
      mwtest::inWindow("graphics", [this] {
        s.ctx.width = 1380;
        s.ctx.height = 800;
        drawGraphics(s.page, s.ctx);
      });
    };
  }
  void frame() { h.frame(body()); }
  // Long enough that the next click starts a new count of clicks.
  void pause() {
    h.dt = 0.5f;
    frame();
    h.dt = 1.0f / 60;
  }
  ImVec2 at(float x, float y) const {
    const CanvasEdit& c = s.page.canvas;
    return ImVec2(c.stageMin.x + x * c.stageScale, c.stageMin.y + y * c.stageScale);
  }
  json& item(size_t i) { return s.page.editor.workingCopy["layers"][i]; }
  void drag(ImVec2 from, ImVec2 to, int steps = 6) { h.drag(from, to, steps, body()); }
  void key(int scancode, bool ctrl = false, bool shift = false) {
    h.key(scancode, ctrl, shift);
    frame();
    frame();
  }
};

TEST(GraphicsCanvas, MovesSnapFromTheirStartValuesAndShiftBypasses) {
  StageFrames f;
  f.s.graphics(json::array({workspace("w", 1, json::array({shape("a")}))}));
  f.frame();
  f.frame();
  ASSERT_GT(f.s.page.canvas.stageScale, 0);
  // The shape is 768 wide at x 576: dragged 380 stage pixels left its edge comes to 196, 4 from 192.
  const float scale = f.s.page.canvas.stageScale;
  f.drag(f.at(960, 540), f.at(960 - 380, 540 + 40));
  EXPECT_EQ(f.item(0)["dx"], -384) << "the left edge snaps onto the title-safe line";
  EXPECT_EQ(f.item(0)["dy"], 40);
  EXPECT_TRUE(f.s.page.editor.dirty);
  EXPECT_EQ(f.s.page.editorCommand, "rest");
  // Far from every line (more than 8 units on screen) nothing snaps.
  const float far = 8.0f / scale + 30;
  f.drag(f.at(576, 580), f.at(576 + far, 580));
  EXPECT_EQ(f.item(0)["dx"], -384 + std::lround(far));
  // With Shift held the same drag as the first keeps its exact offset.
  f.item(0)["dx"] = 0;
  f.item(0)["dy"] = 0;
  f.h.mouseAt(f.at(960, 540));
  f.frame();
  f.h.mouseButton(true);
  f.frame();
  for (int i = 1; i <= 4; ++i) {
    f.h.mouseAt(f.at(960 - 371.0f * static_cast<float>(i) / 4, 540));
    ImGui::GetIO().KeyShift = true;
    f.frame();
  }
  f.h.mouseButton(false);
  f.frame();
  // 13 from the line, within the threshold; the mouse moves in whole screen pixels of about 2.7 here.
  EXPECT_NEAR(f.item(0)["dx"].get<double>(), -371, 3);
  EXPECT_NE(f.item(0)["dx"], -384);
}

TEST(GraphicsCanvas, ShapesAndScrollersResizeFreelyDownToTheirMinimum) {
  StageFrames f;
  json scroll = {{"id", "s"}, {"type", "scroll"}, {"name", "Ticker"}, {"text", "News"}, {"width", 60}, {"fontSize", 30},
                 {"dx", 0}, {"dy", 0}, {"scale", 1}};
  f.s.graphics(json::array({workspace("w", 1, json::array({shape("a"), scroll}))}));
  f.frame();
  f.s.page.editor.selectedItemId = "a";
  f.frame();
  // The shape's right edge (x 1344) dragged past its left edge (576).
  f.drag(f.at(1344, 540), f.at(300, 540));
  EXPECT_EQ(f.item(0)["width"], 2.0);
  EXPECT_EQ(f.item(0)["scale"], 1);
  EXPECT_EQ(f.item(0)["dx"], std::lround(576 + 38.4 / 2 - 960)) << "the left edge stays";
  // Its bottom edge up past the top: 10.8 high.
  const float top = 540 - 64.8f, bottom = 540 + 64.8f;
  f.drag(f.at(576 + 19.2f, bottom), f.at(576 + 19.2f, top - 200));
  EXPECT_EQ(f.item(0)["height"], 1.0);

  // The ticker's right edge to the far right and its left edge to the far left: the full width.
  f.s.page.editor.selectedItemId = "s";
  f.frame();
  ItemPainter painter;
  const ItemBox b = drawItem(painter, f.item(1), StageView{}, false, 1.0f);
  ASSERT_TRUE(b.valid);
  f.drag(f.at(b.x + b.w, b.y + b.h / 2), f.at(1940, b.y + b.h / 2));
  f.drag(f.at(b.x, b.y + b.h / 2), f.at(-20, b.y + b.h / 2));
  EXPECT_EQ(f.item(1)["width"], 100.0);
  EXPECT_EQ(f.item(1)["dx"], 0);
  EXPECT_EQ(f.item(1)["scale"], 1);
  // And down to its minimum of 192 x 23.8.
  const ItemBox full = drawItem(painter, f.item(1), StageView{}, false, 1.0f);
  f.drag(f.at(full.x + full.w, full.y + full.h / 2), f.at(0, full.y + full.h / 2));
  EXPECT_EQ(f.item(1)["width"], 10.0);
}

TEST(GraphicsCanvas, TextsResizeByScaleWithTheSnapToOneAndSmallPressesChangeNothing) {
  StageFrames f;
  json text = {{"id", "t"}, {"type", "text"}, {"name", "Title"}, {"text", "Hello there"}, {"fontSize", 60},
               {"dx", 0}, {"dy", 0}, {"scale", 0.99}};
  f.s.graphics(json::array({workspace("w", 1, json::array({text}))}));
  f.frame();
  f.frame();
  ItemPainter painter;
  ItemBox b = drawItem(painter, f.item(0), StageView{}, false, 1.0f);
  ASSERT_TRUE(b.valid);
  const json before = f.item(0);
  // A press on the right handle let go within 2 units: nothing changes.
  f.h.mouseAt(f.at(b.x + b.w, b.y + b.h / 2));
  f.frame();
  f.h.mouseButton(true);
  f.frame();
  f.h.mouseAt(ImVec2(f.h.ctx->IO.MousePos.x + 1, f.h.ctx->IO.MousePos.y));
  f.frame();
  f.h.mouseButton(false);
  f.frame();
  EXPECT_EQ(f.item(0), before);
  // Dragged out by 1 % of its width: within 3 % of 1, so exactly 1.
  const float grow = b.w * 0.01f + 2.5f / f.s.page.canvas.stageScale;
  f.drag(f.at(b.x + b.w, b.y + b.h / 2), f.at(b.x + b.w + grow, b.y + b.h / 2));
  EXPECT_EQ(f.item(0)["scale"], 1);
  // Further out the scale follows the edge, the left edge kept still.
  b = drawItem(painter, f.item(0), StageView{}, false, 1.0f);
  f.drag(f.at(b.x + b.w, b.y + b.h / 2), f.at(b.x + b.w * 1.5f, b.y + b.h / 2));
  const double grown = f.item(0)["scale"].get<double>();
  EXPECT_NEAR(grown, 1.5, 0.02);
  const ItemBox after = drawItem(painter, f.item(0), StageView{}, false, 1.0f);
  EXPECT_NEAR(after.x, b.x, 1.0);
}

TEST(GraphicsCanvas, DoubleClickPicksTheSmallestPartAndLockedItemsLetClicksThrough) {
  StageFrames f;
  json tpl = {{"id", "t"}, {"type", "template"}, {"name", "Lower"},
              {"tpl", {{"layers", json::array({{{"kind", "rect"}, {"a", {{"x", "100"}, {"y", "800"}, {"w", "900"}, {"h", "200"}, {"fill", "#222"}}}}})}}},
              {"fields", json::object()}, {"dx", 0}, {"dy", 0}, {"scale", 1}};
  json lockedOver = shape("top");
  lockedOver["locked"] = true;
  lockedOver["dy"] = 360;  // 835..965, over the template's band
  f.s.graphics(json::array({workspace("w", 1, json::array({tpl, lockedOver}))}));
  f.frame();
  f.s.page.bridge.boxes["t"] = ItemBox{100, 800, 900, 200, true};
  f.s.page.bridge.partBoxes["t"] = {{"bg", "rect", "Band", 100, 800, 900, 200, true},
                                    {"title", "text", "Title", 150, 850, 300, 60, true}};
  f.s.page.editor.selectedItemId = "";
  f.frame();
  // A click inside the overlap selects the template under the locked shape.
  f.h.click(f.at(200, 870), f.body());
  EXPECT_EQ(f.s.page.editor.selectedItemId, "t");
  // A double-click on the title, which lies inside the band.
  f.h.click(f.at(200, 870), f.body());
  EXPECT_EQ(f.s.page.canvas.selectedPartId, "title");
  EXPECT_EQ(f.s.page.props.sections.shownKey, "parts");
  // Arrows move the part, not the item; Escape leaves it.
  const json placed = f.item(0)["dx"];
  f.key(79);
  EXPECT_EQ(f.item(0)["parts"]["title"]["dx"], 1);
  EXPECT_EQ(f.item(0)["dx"], placed);
  f.key(41);
  EXPECT_TRUE(f.s.page.canvas.selectedPartId.empty());
  // The renderer no longer lists the part: the part selection goes.
  f.s.page.canvas.selectedPartId = "title";
  f.s.page.bridge.partBoxes["t"] = {{"bg", "rect", "Band", 100, 800, 900, 200, true}};
  f.frame();
  EXPECT_TRUE(f.s.page.canvas.selectedPartId.empty());
}

TEST(GraphicsCanvas, ArrowsMoveByOneAndTenCtrlSSavesAndNothingWhileATextFieldHasTheKeyboard) {
  StageFrames f;
  f.s.graphics(json::array({workspace("w", 1, json::array({shape("a")}))}));
  f.frame();
  f.frame();
  f.h.click(f.at(960, 540), f.body());
  f.key(79);
  f.key(80, false, true);
  f.key(81, false, true);
  f.key(82);
  EXPECT_EQ(f.item(0)["dx"], -9);
  EXPECT_EQ(f.item(0)["dy"], 9);
  EXPECT_TRUE(f.s.page.editor.dirty);
  f.key(22, true);
  EXPECT_FALSE(f.s.page.editor.dirty);
  EXPECT_EQ(f.s.saved(0)["layers"][0]["dx"], -9);
  EXPECT_EQ(f.s.changed, std::vector<std::string>{"setup"});

  // Renaming in the list takes the keyboard: the stage neither moves nor saves.
  const float rowY = 8 + 102 + 33;
  f.h.click(ImVec2(8 + 10 + 150, rowY), f.body());
  f.h.click(ImVec2(8 + 10 + 150, rowY), f.body());
  ASSERT_EQ(f.s.page.renameWorkspaceId, "w");
  f.frame();
  f.item(0)["dx"] = 0;
  f.s.page.editor.dirty = true;
  f.key(79);
  f.key(22, true);
  EXPECT_EQ(f.item(0)["dx"], 0);
  EXPECT_TRUE(f.s.page.editor.dirty);
  EXPECT_EQ(f.s.saved(0)["layers"][0]["dx"], -9);
}

TEST(GraphicsWorkspacesList, RenameEscapeAndTheArmedDeleteOfARowMidList) {
  StageFrames f;
  f.s.graphics(json::array({workspace("a", 1), workspace("b", 2), workspace("c", 3)}));
  f.s.app.setGraphicOn(1, true);
  f.frame();
  f.frame();
  EXPECT_EQ(f.s.page.editor.editedWorkspaceId, "a");
  const auto rowY = [](int i) { return 8 + 102 + 33 + 72.0f * static_cast<float>(i); };
  const ImVec2 row1(8 + 10 + 150, rowY(1));
  // Double-click: rename; Escape cancels.
  f.h.click(row1, f.body());
  f.h.click(row1, f.body());
  ASSERT_EQ(f.s.page.renameWorkspaceId, "b");
  EXPECT_EQ(f.s.page.editor.editedWorkspaceId, "b") << "the first click opened it";
  mwtest::Harness::type("Changed");
  f.frame();
  f.key(41);
  EXPECT_TRUE(f.s.page.renameWorkspaceId.empty());
  EXPECT_EQ(f.s.saved(1)["name"], "W b");
  // Enter applies, trailing blanks cut; a saved row reports "setup".
  f.pause();
  f.h.click(row1, f.body());
  f.h.click(row1, f.body());
  ASSERT_EQ(f.s.page.renameWorkspaceId, "b");
  f.frame();
  for (int i = 0; i < 8; ++i) f.key(42);
  mwtest::Harness::type("  News  ");
  f.frame();
  f.key(40);
  EXPECT_EQ(f.s.saved(1)["name"], "  News");
  EXPECT_EQ(f.s.page.editor.workingCopy["name"], "  News");
  EXPECT_EQ(f.s.changed, std::vector<std::string>{"setup"});

  // Delete of the on-air row in the middle: armed by the first click, carried out by the second.
  const ImVec2 del(8 + 10 + 268 - 8 - 12, rowY(1));
  f.h.click(del, f.body());
  EXPECT_EQ(f.s.page.armedDeleteId, "b");
  EXPECT_EQ(f.s.app.setup["graphics"].size(), 3u);
  f.h.click(del, f.body());
  ASSERT_EQ(f.s.app.setup["graphics"].size(), 2u);
  EXPECT_EQ(f.s.saved(1)["id"], "c");
  EXPECT_FALSE(f.s.app.gfxSlots[1].onAir);
  EXPECT_EQ(f.s.app.notices.back().title, "Deleted \"  News\"");
  f.frame();
  EXPECT_EQ(f.s.page.editor.editedWorkspaceId, "a") << "the first remaining one opens";
  // Armed more than 3 s ago: the next click arms again.
  f.h.click(ImVec2(del.x, rowY(1)), f.body());
  EXPECT_EQ(f.s.page.armedDeleteId, "c");
  f.h.dt = 1.0f;
  f.frame();
  f.frame();
  f.frame();
  f.h.dt = 1.0f / 60;
  f.h.click(ImVec2(del.x, rowY(1)), f.body());
  EXPECT_EQ(f.s.app.setup["graphics"].size(), 2u);

  // A new workspace stands first, "not saved"; its delete discards it without arming.
  f.s.page.editor.inPageBody = false;
  graphics::newWorkspace(f.s.app.setup, f.s.page.editor);
  f.frame();
  EXPECT_TRUE(f.s.page.editor.isNew);
  f.h.click(ImVec2(del.x, rowY(0)), f.body());
  f.frame();
  EXPECT_FALSE(f.s.page.editor.isNew);
  EXPECT_EQ(f.s.app.setup["graphics"].size(), 2u);
}

// Over the renderer's picture of the stage, the editor paints itself every item the picture does not
// hold (no box measured for it), so an item the renderer cannot draw stays visible.
TEST(GraphicsStage, ItemsTheRenderersPictureLacksArePaintedOverIt) {
  Session s;
  const json layers = json::array({shape("drawn", -600), shape("missing", 600)});
  s.page.bridge.editor = BridgePicture{7, 1920, 1080, nullptr};
  s.page.bridge.boxes["drawn"] = ItemBox{0, 475, 768, 130, true};
  mwtest::Harness h(ImVec2(960, 540));
  const bool open = true;
  h.frame([&] {
    mwtest::inWindow("main", [&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const ItemPainter painter = itemPainter(s.ctx, dl, &s.page.pictures, s.page.onAir);
      paintCanvasLayers(CanvasLayersContext{s.page, s.ctx, open, painter, layers}, dl, ImVec2(0, 0), ImVec2(960, 540));
    });
  });
  // Half size: the stage's 1920 x 1080 on 960 x 540; each shape is 384 x 65 about its centre.
  const ImU32 teal = IM_COL32(0x14, 0xb8, 0xa6, 255);
  EXPECT_TRUE(mwtest::drewColourIn(teal, ImVec2(480 + 300 - 192, 237), ImVec2(480 + 300 + 192, 303)));
  EXPECT_FALSE(mwtest::drewColourIn(teal, ImVec2(0, 0), ImVec2(480, 540))) << "the drawn item is the renderer's";
  const auto pictures = mwtest::drawnPictures();
  const ImTextureID picture = reinterpret_cast<ImTextureID>(uintptr_t{7});
  EXPECT_TRUE(std::any_of(pictures.begin(), pictures.end(), [&](const auto& p) { return p.texture == picture; }));
}

}  // namespace

namespace {

// The renderer measures each item where the item's own fields put it, and draws it moved by its dx and dy
// and scaled about the stage's centre: the selection, its handles and the parts sit where it is drawn.
TEST(GraphicsCanvas, HandlesAndPartsSitOnTheItemWhereTheRendererDrawsIt) {
  const json tpl = {{"kind", "rect"}, {"a", {{"x", "100"}, {"y", "800"}, {"w", "900"}, {"h", "200"}, {"fill", "#222"}}}};
  const struct {
    const char* what;
    double dx, dy, scale;
    float x, y, w, h;  // where the renderer draws the band
  } cases[] = {
      {"moved up to the top", 100, -420, 1, 200, 380, 900, 200},
      {"halved", 0, 0, 0.5, 530, 670, 450, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StageFrames f;
    const json item = {{"id", "t"}, {"type", "template"}, {"name", "Lower"}, {"tpl", {{"layers", json::array({tpl})}}},
                       {"fields", json::object()}, {"dx", c.dx}, {"dy", c.dy}, {"scale", c.scale}};
    f.s.graphics(json::array({workspace("w", 1, json::array({item}))}));
    f.s.page.snapping = false;
    f.frame();
    readRendererGeometry(f.s.page, {{"t", {100, 800, 900, 200}},
                                    {"__parts", {{"t", json::array({json::array({"title", "text", "Title", 150, 850, 300, 60})})}}}});
    f.frame();
    // A click in the middle of the band as drawn selects the item, and its frame is the band's.
    f.h.click(f.at(c.x + c.w / 2, c.y + c.h / 2), f.body());
    ASSERT_EQ(f.s.page.editor.selectedItemId, "t");
    ItemPainter painter = itemPainter(f.s.ctx, nullptr, &f.s.page.pictures, f.s.page.onAir);
    painter.rendererBoxes = &f.s.page.bridge.boxes;
    const ItemBox b = drawItem(painter, f.item(0), StageView{}, false, 1.0f);
    EXPECT_NEAR(b.x, c.x, 0.5);
    EXPECT_NEAR(b.y, c.y, 0.5);
    EXPECT_NEAR(b.w, c.w, 0.5);
    EXPECT_NEAR(b.h, c.h, 0.5);
    // The title part, double-clicked where it is drawn.
    const float px = 960 + c.dx + c.scale * (150 + 150 - 960), py = 540 + c.dy + c.scale * (850 + 30 - 540);
    f.pause();
    f.h.click(f.at(px, py), f.body());
    f.h.click(f.at(px, py), f.body());
    EXPECT_EQ(f.s.page.canvas.selectedPartId, "title");
    f.key(41);  // back to the whole item
    // The bottom-right handle, dragged outwards, makes the item larger.
    f.pause();
    f.drag(f.at(c.x + c.w, c.y + c.h), f.at(c.x + c.w + 200, c.y + c.h + 40));
    EXPECT_GT(f.item(0)["scale"].get<double>(), c.scale + 0.05);
  }
}

}  // namespace
