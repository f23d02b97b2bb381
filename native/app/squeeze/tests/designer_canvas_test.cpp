// The canvas's gestures, toolbar and keys driven as the page drives them, with a synthetic pointer.
#include <gtest/gtest.h>

#include <array>

#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/squeeze/designer_model.h"
#include "app/squeeze/designer_widgets.h"
#include "app/squeeze/tests/designer_rig.h"

using nlohmann::json;
namespace sq = tavonel::squeeze;

namespace {

// The designer over a squeezeback whose design holds `items`.
struct CanvasRig : sqtest::DesignerRig {
  explicit CanvasRig(json items = json::array())
      : DesignerRig({{"id", "sq1"},
                     {"rect", {0.25, 0, 0.75, 0.75}},
                     {"design", {{"template", ""}, {"layout", {{"items", std::move(items)}}}}}}) {
    sq::bindDesigner(st, rec(), nullptr, nullptr);
  }
  json& items() { return sq::designItems(rec()); }
  std::array<float, 4> rect(const std::string& id) { return sqtest::rectOf(rec(), id); }
  // A press, a run of frames held towards (x, y), and the release.
  void drag(float fromX, float fromY, float toX, float toY, bool shift = false, bool alt = false,
            const std::string& handle = "") {
    sq::canvasPress(st, rec(), fromX, fromY, handle);
    for (int i = 1; i <= 10; ++i) {
      const float t = static_cast<float>(i) / 10.0f;
      sq::canvasHold(st, rec(), fromX + (toX - fromX) * t, fromY + (toY - fromY) * t, shift, alt);
    }
    sq::canvasRelease(st, page, rec());
  }
};

using sqtest::piece;

}  // namespace

TEST(SqueezeDesignerCanvas, HitTests) {
  const sq::CanvasFrame frame{ImVec2(100, 50), 960, 540, 1};
  const float r[4] = {0.25f, 0.25f, 0.5f, 0.5f};  // screen 340..820 x 185..455
  const struct {
    ImVec2 mouse;
    const char* handle;
  } handles[] = {{{340, 185}, "nw"}, {{347, 192}, "nw"}, {{348, 185}, ""},  {{580, 190}, "n"},
                 {{827, 455}, "se"}, {{340, 320}, "w"},  {{333, 320}, "w"}, {{332, 320}, ""}};
  for (const auto& h : handles)
    EXPECT_EQ(sq::sqdHandleAt(frame, h.mouse, r), h.handle) << h.mouse.x << "," << h.mouse.y;
  // A rectangle a few pixels wide: the corner before the edge midpoints that follow it.
  const float tiny[4] = {0.5f, 0.5f, 0.005f, 0.005f};
  EXPECT_EQ(sq::sqdHandleAt(frame, sqdCanvasPoint(frame, 0.5025f, 0.5025f), tiny), "nw");
  const sq::CanvasFrame scaled{ImVec2(0, 0), 960, 540, 2};
  EXPECT_EQ(sq::sqdHandleAt(scaled, ImVec2(240 + 14, 135 + 14), r), "nw");

  json record = {{"rect", {0.25, 0, 0.75, 0.75}}};
  const json items = json::array({piece("a", 0.1, 0.1, 0.2, 0.2), piece("b", 0.2, 0.2, 0.2, 0.2),
                                  piece("h", 0.1, 0.1, 0.3, 0.3, {{"hidden", true}}),
                                  piece("l", 0.0, 0.8, 0.1, 0.1, {{"locked", true}})});
  const struct {
    float x, y;
    const char* id;
  } points[] = {{0.25f, 0.25f, "b"}, {0.15f, 0.15f, "a"}, {0.3f, 0.3f, "b"},     {0.4f, 0.4f, "b"},
                {0.35f, 0.1f, "window"}, {0.05f, 0.85f, ""},   {0.05f, 0.05f, ""}};
  for (const auto& p : points) EXPECT_EQ(sq::sqdItemAt(items, p.x, p.y, record), p.id) << p.x << "," << p.y;
}

TEST(SqueezeDesignerCanvas, ADragIsOneCommitOnRelease) {
  CanvasRig rig(json::array({piece("a", 0.1, 0.1, 0.1, 0.1)}));
  sq::canvasPress(rig.st, rig.rec(), 0.15f, 0.15f, "");
  EXPECT_EQ(rig.st.selectedId, "a");
  for (int i = 1; i <= 20; ++i) sq::canvasHold(rig.st, rig.rec(), 0.15f + 0.01f * i, 0.15f, false, true);
  EXPECT_TRUE(rig.st.undoStack.empty());  // live during the drag, nothing committed
  EXPECT_EQ(rig.saves, 0);
  sq::canvasRelease(rig.st, rig.page, rig.rec());
  EXPECT_EQ(rig.st.undoStack.size(), 1u);
  EXPECT_EQ(rig.saves, 1);
  EXPECT_NEAR(rig.rect("a")[0], 0.3f, 1e-4);
  // A pointer that moves less than 0.0005 leaves nothing.
  rig.drag(0.35f, 0.15f, 0.3504f, 0.1503f);
  EXPECT_EQ(rig.st.undoStack.size(), 1u);
  // Moved away and back within one drag: the same design, no step.
  sq::canvasPress(rig.st, rig.rec(), 0.35f, 0.15f, "");
  sq::canvasHold(rig.st, rig.rec(), 0.45f, 0.15f, false, true);
  sq::canvasHold(rig.st, rig.rec(), 0.35f, 0.15f, false, true);
  sq::canvasRelease(rig.st, rig.page, rig.rec());
  EXPECT_EQ(rig.st.undoStack.size(), 1u);
}

TEST(SqueezeDesignerCanvas, ShapeSnapAndLockedPieces) {
  CanvasRig rig(json::array({piece("a", 0.1, 0.1, 0.2, 0.1), piece("l", 0.6, 0.8, 0.1, 0.1, {{"locked", true}})}));
  rig.st.selectedId = "a";
  // Shift keeps the piece's shape while its right edge is dragged.
  rig.drag(0.3f, 0.15f, 0.4f, 0.15f, true, true, "e");
  EXPECT_NEAR(rig.rect("a")[2], 0.3f, 1e-4);
  EXPECT_NEAR(rig.rect("a")[3], 0.15f, 1e-4);
  // Without Shift only the width follows; without Alt the edge snaps to the frame's middle.
  rig.drag(0.4f, 0.15f, 0.503f, 0.15f, false, false, "e");
  EXPECT_NEAR(rig.rect("a")[2], 0.4f, 1e-4);
  EXPECT_NEAR(rig.rect("a")[3], 0.15f, 1e-4);
  EXPECT_TRUE(rig.st.snapLines.empty());  // emptied on release
  // Alt places freely.
  rig.drag(0.5f, 0.15f, 0.503f, 0.15f, false, true, "e");
  EXPECT_NEAR(rig.rect("a")[2], 0.403f, 1e-4);
  // The window keeps 16:9 (equal fractions); from the top edge its bottom stays.
  rig.st.selectedId = "window";
  rig.drag(1.0f, 0.375f, 0.9f, 0.375f, false, true, "e");
  EXPECT_NEAR(rig.rect("window")[2], 0.65f, 1e-4);
  EXPECT_NEAR(rig.rect("window")[3], 0.65f, 1e-4);
  rig.drag(0.575f, 0.0f, 0.575f, 0.1f, false, true, "n");
  EXPECT_NEAR(rig.rect("window")[1] + rig.rect("window")[3], 0.65f, 1e-4);
  EXPECT_NEAR(rig.rect("window")[2], 0.55f, 1e-4);
  // A locked piece is not picked on the canvas: the press falls through to what lies beneath.
  sq::canvasPress(rig.st, rig.rec(), 0.65f, 0.85f, "");
  EXPECT_EQ(rig.st.selectedId, "");
  sq::canvasRelease(rig.st, rig.page, rig.rec());
  // Selected from the Layers list, it still cannot be dragged, and offers no handle.
  rig.st.selectedId = "l";
  const auto before = rig.rect("l");
  sq::canvasPress(rig.st, rig.rec(), 0.65f, 0.85f, "");  // the press picks what is under it
  rig.st.selectedId = "l";
  const sq::CanvasFrame frame{ImVec2(0, 0), 1920, 1080, 1};
  EXPECT_EQ(sq::selectedHandleAt(rig.st, rig.rec(), frame, ImVec2(0.6f * 1920, 0.8f * 1080)), "");
  EXPECT_EQ(rig.rect("l"), before);
}

TEST(SqueezeDesignerCanvas, DrawingOutPieces) {
  CanvasRig rig;
  struct Case {
    const char* tool;
    float from[2], to[2];
    const char* kind;
    float rect[4];
    bool asksForFile;
  };
  const Case cases[] = {
      {"text", {0.2f, 0.3f}, {0.2f, 0.3f}, "text", {0.2f, 0.3f, 0.25f, 0.08f}, false},
      {"box", {0.5f, 0.5f}, {0.505f, 0.8f}, "box", {0.5f, 0.5f, 0.15f, 0.15f}, false},
      {"image", {0.6f, 0.6f}, {0.4f, 0.5f}, "image", {0.4f, 0.5f, 0.2f, 0.1f}, true},
  };
  for (const Case& c : cases) {
    sq::setDesignTool(rig.st, rig.rec(), c.tool);
    sq::canvasPress(rig.st, rig.rec(), c.from[0], c.from[1], "");
    sq::canvasHold(rig.st, rig.rec(), c.to[0], c.to[1], false, false);
    const size_t steps = rig.st.undoStack.size();
    const std::string picture = sq::canvasRelease(rig.st, rig.page, rig.rec());
    EXPECT_EQ(rig.st.undoStack.size(), steps + 1) << c.tool;
    const json& made = rig.items().back();
    EXPECT_EQ(made["kind"], c.kind);
    EXPECT_EQ(rig.st.selectedId, made["id"]);
    EXPECT_EQ(rig.st.designTool, "select");
    EXPECT_EQ(picture.empty(), !c.asksForFile) << c.tool;
    const auto r = rig.rect(made["id"].get<std::string>());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.rect[i], 1e-4) << c.tool << " " << i;
  }
  EXPECT_EQ(rig.items()[0]["size"], 52);
  EXPECT_EQ(rig.items()[0]["valign"], "middle");
  EXPECT_EQ(rig.items()[1]["fill"], "#0f4c81");
  EXPECT_EQ(rig.items()[2]["fit"], "cover");

  // Esc during a draw-out leaves no piece, also when the mouse is let go afterwards.
  const size_t count = rig.items().size();
  sq::setDesignTool(rig.st, rig.rec(), "box");
  sq::canvasPress(rig.st, rig.rec(), 0.1f, 0.1f, "");
  sq::canvasHold(rig.st, rig.rec(), 0.3f, 0.3f, false, false);
  sq::DesignerKeys esc;
  esc.escape = true;
  sq::designerKeys(rig.st, rig.page, rig.rec(), esc);
  EXPECT_EQ(rig.st.designTool, "select");
  sq::canvasRelease(rig.st, rig.page, rig.rec());
  EXPECT_EQ(rig.items().size(), count);
  // A tool change in the middle of a drag puts the piece back where it was.
  const std::string id = rig.items()[0]["id"];
  rig.st.selectedId = id;
  const auto before = rig.rect(id);
  sq::canvasPress(rig.st, rig.rec(), 0.3f, 0.32f, "");
  sq::canvasHold(rig.st, rig.rec(), 0.6f, 0.62f, false, true);
  sq::setDesignTool(rig.st, rig.rec(), "text");
  sq::canvasRelease(rig.st, rig.page, rig.rec());
  EXPECT_EQ(rig.rect(id), before);
}

TEST(SqueezeDesignerCanvas, ToolbarAndKeys) {
  CanvasRig rig(json::array({piece("a", 0.1, 0.1, 0.3, 0.1, {{"name", "Logo"}}), piece("b", 0.5, 0.5, 0.1, 0.1)}));
  auto keys = [&rig](auto fill) {
    sq::DesignerKeys k;
    fill(k);
    sq::designerKeys(rig.st, rig.page, rig.rec(), k);
  };
  const struct {
    char key;
    const char* tool;
  } tools[] = {{'t', "text"}, {'r', "box"}, {'p', "image"}, {'v', "select"}};
  for (const auto& t : tools) {
    keys([&](sq::DesignerKeys& k) {
      k.t = t.key == 't';
      k.r = t.key == 'r';
      k.p = t.key == 'p';
      k.v = t.key == 'v';
    });
    EXPECT_EQ(rig.st.designTool, t.tool);
  }
  // With Ctrl held the plain keys are not looked at.
  keys([](sq::DesignerKeys& k) {
    k.ctrl = true;
    k.t = true;
  });
  EXPECT_EQ(rig.st.designTool, "select");

  rig.st.selectedId = "a";
  sq::duplicateAfter(rig.st, rig.page, rig.rec());
  ASSERT_EQ(rig.items().size(), 3u);
  EXPECT_EQ(rig.items()[1]["name"], "Logo copy");
  EXPECT_NEAR(rig.items()[1]["x"].get<double>(), 0.12, 1e-6);
  rig.st.selectedId = "a";
  keys([](sq::DesignerKeys& k) {
    k.ctrl = true;
    k.d = true;
  });
  ASSERT_EQ(rig.items().size(), 4u);
  EXPECT_EQ(rig.items()[3]["name"], "Logo");
  EXPECT_EQ(rig.st.selectedId, rig.items()[3]["id"]);

  // Arrows: one pixel per press or repeat, ten with Shift; a run of repeats is one step, taken when
  // the keys are let go.
  // Each step is stored to 4 decimals, a little under a pixel's 1/1920.
  const float kPixelRounding = 3e-4f;
  rig.st.selectedId = "a";
  const size_t steps = rig.st.undoStack.size();
  const int saves = rig.saves;
  for (int frame = 0; frame < 5; ++frame)
    keys([](sq::DesignerKeys& k) {
      k.right = 1;
      k.down = 1;
      k.arrowHeld = true;
    });
  EXPECT_NEAR(rig.rect("a")[0], 0.1f + 5 / 1920.0f, kPixelRounding);
  EXPECT_NEAR(rig.rect("a")[1], 0.1f + 5 / 1080.0f, kPixelRounding);
  EXPECT_EQ(rig.st.undoStack.size(), steps);
  keys([](sq::DesignerKeys&) {});  // let go
  EXPECT_EQ(rig.st.undoStack.size(), steps + 1);
  EXPECT_EQ(rig.saves, saves + 1);
  keys([](sq::DesignerKeys&) {});
  EXPECT_EQ(rig.st.undoStack.size(), steps + 1);
  keys([](sq::DesignerKeys& k) {
    k.left = 1;
    k.arrowHeld = true;
  });
  keys([](sq::DesignerKeys& k) {  // Ctrl+Z while the arrow is still down: the nudge is a step of its own
    k.ctrl = true;
    k.z = true;
    k.arrowHeld = true;
  });
  EXPECT_NEAR(rig.rect("a")[0], 0.1f + 5 / 1920.0f, kPixelRounding);
  keys([](sq::DesignerKeys& k) {
    k.ctrl = true;
    k.y = true;
  });
  EXPECT_NEAR(rig.rect("a")[0], 0.1f + 4 / 1920.0f, kPixelRounding);
  keys([](sq::DesignerKeys& k) {
    k.shift = true;
    k.left = 1;
  });
  EXPECT_NEAR(rig.rect("a")[0], 0.1f - 6 / 1920.0f, kPixelRounding);

  sq::alignSelected(rig.st, rig.page, rig.rec(), 2);
  EXPECT_NEAR(rig.rect("a")[0], 0.7f, 1e-4);

  // A locked piece: duplicated and deleted, never aligned or nudged.
  rig.items()[0]["locked"] = true;
  EXPECT_FALSE(sq::canAlign(rig.st, rig.rec()));
  keys([](sq::DesignerKeys& k) { k.left = 1; });
  EXPECT_NEAR(rig.rect("a")[0], 0.7f, 1e-4);
  // The window: arrows move it, Delete does nothing.
  rig.st.selectedId = "window";
  keys([](sq::DesignerKeys& k) {
    k.remove = true;
    k.up = 0;
    k.left = 1;
  });
  EXPECT_EQ(rig.items().size(), 4u);
  EXPECT_NEAR(rig.rect("window")[0], 0.25f - 1 / 1920.0f, 1e-4);
  rig.st.selectedId = "a";
  keys([](sq::DesignerKeys& k) { k.remove = true; });
  EXPECT_EQ(rig.items().size(), 3u);
  EXPECT_TRUE(rig.st.selectedId.empty());

  // Esc with a drawing tool goes back to "select" and keeps the selection; with "select" it clears it.
  rig.st.selectedId = "b";
  rig.st.designTool = "box";
  keys([](sq::DesignerKeys& k) { k.escape = true; });
  EXPECT_EQ(rig.st.designTool, "select");
  EXPECT_EQ(rig.st.selectedId, "b");
  keys([](sq::DesignerKeys& k) { k.escape = true; });
  EXPECT_TRUE(rig.st.selectedId.empty());

  // Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z.
  const size_t undos = rig.st.undoStack.size();
  keys([](sq::DesignerKeys& k) {
    k.ctrl = true;
    k.z = true;
  });
  EXPECT_EQ(rig.st.undoStack.size(), undos - 1);
  keys([](sq::DesignerKeys& k) {
    k.ctrl = true;
    k.shift = true;
    k.z = true;
  });
  EXPECT_EQ(rig.st.undoStack.size(), undos);
  keys([](sq::DesignerKeys& k) {
    k.ctrl = true;
    k.z = true;
  });
  keys([](sq::DesignerKeys& k) {
    k.ctrl = true;
    k.y = true;
  });
  EXPECT_EQ(rig.st.undoStack.size(), undos);
  EXPECT_TRUE(rig.st.redoStack.empty());

  // Layer order: bring forward and send backward keep the selection on the moved piece.
  rig.st.selectedId = "b";
  const std::string first = rig.items()[0]["id"];
  sq::movePieceInOrder(rig.st, rig.page, rig.rec(), -1);
  EXPECT_EQ(rig.items()[0]["id"], "b");
  EXPECT_EQ(rig.items()[1]["id"], first);
  EXPECT_EQ(rig.st.selectedId, "b");
}

// The pixel and stepper fields read numbers the same whatever the locale: letters read as 0.
TEST(SqueezeDesignerFields, NumbersAreReadWithoutTheLocale) {
  const struct {
    const char* text;
    float value;
  } cases[] = {{"960", 960}, {"12.6", 12.6f}, {" +5", 5}, {"-20", -20}, {"7px", 7}, {"abc", 0}, {"", 0}, {"nan", 0},
               {"1e40", 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(sq::sqdReadNumber(c.text), c.value) << c.text;
}
