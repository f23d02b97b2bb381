// The feed editor driven through a headless ImGui: the requests that open it, the stage's picks, moves
// and corner resizes with a synthetic mouse, the picked key colour, the footer's Reset all, Revert and
// Save and close, the selection across automatic shapes, and the small controls of its panels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/feed/page.h"
#include "app/feed/panels.h"
#include "app/feed/stage.h"
#include "app/feed/widgets.h"
#include "app/models/feed/document.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/units.h"

using namespace tavonel;
using namespace tavonel::ui;
using nlohmann::json;

namespace {

// The tests compute mouse positions from these sizes, so the layout numbers in the helpers below
// depend on them.
constexpr float kW = 1320, kH = 820;

// The page in a 1320 x 820 window at the origin, with a 1920 x 1080 source that has no texture, and a
// frame loop that answers the pictures asked for with one colour.
struct Page {
  // State that outlives a frame sits here; the page context is built anew for each one, as the
  // editor gets it in use.
  AppState app;
  FeedEditorState st;  // a fresh run's
  json appSettings = json::object();
  int changes = 0;
  bool closed = false;
  int sourceWidth = 1920, sourceHeight = 1080;
  uint8_t colour[3] = {10, 200, 30};

  // The edited input is the second one, so code that took the first by mistake would show up.
  Page() {
    app.addInput({{"kind", "test"}, {"name", "Bars"}});
    app.addInput({{"kind", "camera"}, {"name", "Cam"}});
    app.inputs[1].sourceId = "cam1";
    app.pages.feedInputId = app.inputs[1].id;
  }
  Input& cam() { return app.inputs[1]; }
  // Creates a null fx when there is none yet, which the page's first frame then repairs.
  json& fx() { return cam().settings["fx"]; }

  void operator()() {
    // The list is emptied before anything is drawn, so a picture asked for in this frame is
    // answered at the start of the next.
    for (const std::string& id : std::exchange(app.picturesWanted, {})) {
      AppState::InputPicture& p = app.lastPictures[id];
      p.inputId = id;
      p.width = 160;
      p.height = 90;
      p.rgba.assign(160 * 90 * 4, 255);
      // The fill above set all bytes to 255; this overwrites three of every four and leaves alpha
      // opaque.
      for (size_t i = 0; i < p.rgba.size(); i += 4) std::copy(colour, colour + 3, p.rgba.begin() + i);
      ++p.serial;
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kW, kH));
    // Without padding the page starts at 0, 0 and the computed positions hit. Begin reads the
    // value, so it can be popped right after.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("Feed", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    PageContext ctx{app};
    ctx.settings = &appSettings;
    ctx.width = kW;
    ctx.height = kH;
    // Counts "setup" notices and ignores other kinds.
    ctx.settingsChanged = [this](const std::string& what) { changes += what == "setup"; };
    ctx.sourceView = [this](const std::string& name) {
      SourceView v;
      // Other names, the inspection one included, get an empty view, so the stage keeps to the
      // input's own source.
      if (name == "cam1") {
        v.width = sourceWidth;
        v.height = sourceHeight;
      }
      return v;
    };
    drawFeedEditor(ctx, st);
    // Copied every frame, so it tells whether the last frame asked to close, not whether any did.
    closed = ctx.close;
    ImGui::End();
  }
};

// The picture's rectangle for a 16:9 source: the 980-unit stage less 16 units each side, centred under
// the 42-unit header.
ImVec2 at(float fx, float fy) {
  // The stage is 820 - 42 = 778 high and the picture 948 by 533.25, so its top is at 164.375 and
  // its middle at 490, 431. Fractions outside 0 to 1 give points beside the picture.
  const float pw = 948, ph = pw * 9 / 16, top = 42 + (778 - ph) / 2;
  return ImVec2(16 + fx * pw, top + fy * ph);
}

double num(const json& v) { return v.get<double>(); }

// The footer's buttons.
ImVec2 resetAllButton() {
  // Widths follow the measured text plus padding, so the click stays on the button whatever the
  // font's metrics are.
  const float w = kit::units::textWidth(kit::fonts().interSemiBold12, "Reset all") + 20;
  return ImVec2(995 + w / 2, 766 + 13 + 14);
}
ImVec2 revertButton() {
  const float r = kit::units::textWidth(kit::fonts().interSemiBold12, "Reset all") + 20;
  const float w = kit::units::textWidth(kit::fonts().interSemiBold12, "Revert") + 20;
  // Starts 8 after the first button, whose width has to be measured as well.
  return ImVec2(995 + r + 8 + w / 2, 766 + 13 + 14);
}
ImVec2 saveButton() {
  const float w = kit::units::textWidth(kit::fonts().interSemiBold13, "Save and close") + 40;
  // Laid out from the right edge of the window, unlike the two buttons on the left.
  return ImVec2(kW - 14 - w / 2, 766 + 12 + 15);
}

}  // namespace

TEST(FeedRequests, NameTheInputAndTab) {
  AppState app;
  app.addInput({{"kind", "test"}, {"name", "A"}});
  app.addInput({{"kind", "camera"}, {"name", "B"}});
  const std::string second = app.inputs[1].id;
  struct Case {
    std::string request;
    bool opens;
    std::string input, tab;
  };
  const std::vector<Case> cases{
      {"2:key", true, second, "key"},
      {"1", true, app.inputs[0].id, "key"},  // no tab: the open one stays
      {"id:" + second + ":shapes", true, second, "shapes"},
      {"2x:colour", true, second, "colour"},  // leading digits
      {"0", false, second, "colour"},
      {"3", false, second, "colour"},
      {"cam", false, second, "colour"},
      {"", false, second, "colour"},
      {"id:nobody:key", false, second, "colour"},
      {"id:" + second.substr(0, 2), false, second, "colour"},
  };
  // The rows share one app and run in order: a refused request must leave the input and tab of the
  // row before, which is why the last rows all expect the second input and "colour".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(feedRequest(app, c.request), c.opens);
    EXPECT_EQ(app.pages.feedInputId, c.input);
    EXPECT_EQ(app.pages.feedTab, c.tab);
  }
  // A project's ids may hold a colon: the whole id decides, never a part of it.
  app.inputs[0].id = "cam";
  // One id is now the start of the other, so "id:cam:2:key" could also be read as input "cam" with
  // a tab "2:key".
  app.inputs[1].id = "cam:2";
  EXPECT_TRUE(feedRequest(app, "id:cam:2:key"));
  EXPECT_EQ(app.pages.feedInputId, "cam:2");
  EXPECT_EQ(app.pages.feedTab, "key");
  EXPECT_TRUE(feedRequest(app, "id:cam:shapes"));
  EXPECT_EQ(app.pages.feedInputId, "cam");
  EXPECT_EQ(app.pages.feedTab, "shapes");
  // Neither a shortened id nor a near match opens anything, and the input chosen before stays.
  EXPECT_FALSE(feedRequest(app, "id:ca"));
  EXPECT_FALSE(feedRequest(app, "id:cam2"));
  EXPECT_EQ(app.pages.feedInputId, "cam");
}

TEST(FeedFaces, AScanAskedForSaysTheFinderIsNotAvailable) {
  AppState app;
  app.addInput({{"kind", "camera"}, {"name", "Cam"}});
  app.faceScanRequest = {app.inputs[0].id, "pixelate"};
  answerFaceScans(app);
  EXPECT_TRUE(app.faceScanRequest.inputId.empty());
  EXPECT_EQ(app.faceScanStatus[app.inputs[0].id], "The face finder is not available on this PC.");
  app.faceScanRequest = {"gone", "blur"};
  answerFaceScans(app);
  // Uses count, because operator[] would itself create the entry whose absence is being checked.
  EXPECT_EQ(app.faceScanStatus.count("gone"), 0u);
  EXPECT_TRUE(app.faceScanRequest.inputId.empty());
  // Hiding every face is told the same, rather than watching for faces that never come.
  app.addInput({{"kind", "camera"}, {"name", "Two"}, {"fx", {{"autoFaces", "blur"}}}});
  app.addInput({{"kind", "camera"}, {"name", "Three"}, {"fx", {{"autoFaces", ""}}}});
  // No scan was asked for this time; the autoFaces setting alone brings the message, and an empty
  // one brings none.
  answerFaceScans(app);
  EXPECT_EQ(app.faceScanStatus[app.inputs[1].id], "The face finder is not available on this PC.");
  EXPECT_EQ(app.faceScanStatus.count(app.inputs[2].id), 0u);
}

TEST(FeedStage, PicksTheTopmostShapeMovesItOnThePictureAndResizesByACorner) {
  mwtest::Harness h({1400, 900});
  Page p;
  p.cam().settings["fx"] = {{"regions", json::parse(R"([{"x": 0.1, "y": 0.1, "w": 0.3, "h": 0.3},
                                                      {"x": 0.3, "y": 0.3, "w": 0.3, "h": 0.3}])")}};
  // A first frame lays out the page and repairs the document before the mouse is used.
  h.frame([&] { p(); });
  FeedEditorState& st = p.st;

  // A press in the overlap takes the later shape; the drag holds the input's tracking until it ends.
  std::vector<std::string> dragging;
  // The press is 0.05 inside the box, so the end at 1.3 asks for x 1.25, which is cut to 1 - 0.3.
  // The last argument notes after each frame which input is marked as dragged.
  h.drag(at(0.35f, 0.35f), at(1.3f, 0.35f), 6, [&] { p(); }, [&] { dragging.push_back(p.app.pages.feedDragInputId); });
  EXPECT_EQ(st.selectedRegion, 1);
  // This reference is used again after the next drag; that works because no shape is added to or
  // removed from the list meanwhile.
  json& moved = p.fx()["regions"][1];
  EXPECT_NEAR(num(moved["x"]), 0.7, 1e-5) << "the move stops at the right edge";
  EXPECT_NEAR(num(moved["y"]), 0.3, 1e-5);
  EXPECT_FALSE(moved.contains("keepSize"));
  ASSERT_GE(dragging.size(), 2u);
  EXPECT_EQ(dragging.front(), p.cam().id);
  EXPECT_EQ(dragging.back(), "") << "released";
  EXPECT_GT(p.changes, 0);

  // Its bottom-right corner, dragged past the top-left, stops at 0.03 either way.
  h.drag(at(0.995f, 0.595f), at(0.2f, 0.1f), 5, [&] { p(); });
  EXPECT_EQ(st.selectedRegion, 1);
  EXPECT_NEAR(num(moved["w"]), 0.03, 1e-5);
  EXPECT_NEAR(num(moved["h"]), 0.03, 1e-5);
  EXPECT_NEAR(num(moved["x"]), 0.7, 1e-5);
  EXPECT_EQ(moved["keepSize"], true);

  // The left edge of the other shape, by its top-left corner once it is selected.
  h.click(at(0.2f, 0.2f), [&] { p(); });
  EXPECT_EQ(st.selectedRegion, 0);
  h.drag(at(0.1f, 0.1f), at(0.9f, 0.05f), 5, [&] { p(); });
  json& first = p.fx()["regions"][0];
  // The right edge stays at 0.4, so x can go no further than 0.37.
  EXPECT_NEAR(num(first["x"]), 0.37, 1e-5);
  EXPECT_NEAR(num(first["w"]), 0.03, 1e-5);
  // Looser than above because y follows the mouse here, which ImGui cuts to whole pixels: 191.04
  // becomes 191, an error of about 0.00007.
  EXPECT_NEAR(num(first["y"]), 0.05, 1e-4);
  EXPECT_NEAR(num(first["h"]), 0.35, 1e-4);

  // Empty picture clears the selection; outside the picture nothing changes.
  h.click(at(0.05f, 0.9f), [&] { p(); });
  EXPECT_EQ(st.selectedRegion, -1);
  // Selects the narrow shape again, so that the next click has a selection it could wrongly clear.
  h.click(at(0.38f, 0.2f), [&] { p(); });
  const json before = p.fx();
  // Left of the picture, which starts at x 16, so the stage's button is not pressed at all.
  h.click(ImVec2(8, 100), [&] { p(); });
  EXPECT_EQ(st.selectedRegion, 0);
  EXPECT_EQ(p.fx(), before);
}

TEST(FeedStage, TheSelectionStaysOnItsShapeWhileFacesComeAndGo) {
  mwtest::Harness h({1400, 900});
  Page p;
  p.cam().settings["fx"] = {{"regions", json::parse(R"([{"auto": true, "aid": "af1_0", "x": 0.0, "y": 0.0, "w": 0.1, "h": 0.1},
                                                      {"x": 0.5, "y": 0.5, "w": 0.2, "h": 0.2, "type": "solid"},
                                                      {"x": 0.1, "y": 0.6, "w": 0.2, "h": 0.2}])")}};
  h.click(at(0.6f, 0.6f), [&] { p(); });
  FeedEditorState& st = p.st;
  ASSERT_EQ(st.selectedRegion, 1);
  p.fx()["regions"].erase(0);  // the face left, between frames
  // The list was changed behind the page's back; the stored index is brought up to date in the
  // next frame.
  h.frame([&] { p(); });
  EXPECT_EQ(st.selectedRegion, 0);
  // A corner drag now sizes that shape, not its neighbour.
  h.drag(at(0.7f, 0.7f), at(0.8f, 0.8f), 3, [&] { p(); });
  EXPECT_NEAR(num(p.fx()["regions"][0]["w"]), 0.3, 2e-3);  // ImGui floors the mouse to whole pixels
  EXPECT_EQ(p.fx()["regions"][1]["w"], 0.2);
  // Put in front, it moves the selected shape from 0 back to 1.
  p.fx()["regions"].insert(p.fx()["regions"].begin(), json{{"auto", true}, {"aid", "af1_1"}});
  h.frame([&] { p(); });
  EXPECT_EQ(st.selectedRegion, 1);
  p.fx()["regions"].erase(1);  // the operator's shape removed elsewhere (the Track section)
  h.frame([&] { p(); });
  // Index 1 is still valid here but belongs to another shape, so checking the range alone would
  // not be enough.
  EXPECT_EQ(st.selectedRegion, -1) << "the selection went with its shape, not onto the next one";
}

TEST(FeedStage, AClickWhilePickingTakesTheKeyColourAFewFramesLater) {
  mwtest::Harness h({1400, 900});
  Page p;
  h.frame([&] { p(); });
  FeedEditorState& st = p.st;
  st.pickingKeyColour = true;
  h.frame([&] { p(); });
  h.key(41);  // Escape
  h.frame([&] { p(); });
  EXPECT_FALSE(st.pickingKeyColour);
  // Stopping with Escape must not leave a request behind that would set a colour later.
  EXPECT_TRUE(st.keyPickRequest.inputId.empty());

  st.pickingKeyColour = true;
  const int before = p.changes;
  h.click(at(0.25f, 0.75f), [&] { p(); });
  EXPECT_FALSE(st.pickingKeyColour);
  // The click only asks for a picture. It is supplied at the start of a later frame and sampled
  // while the stage is drawn, so a few frames have to pass.
  h.frames(4, [&] { p(); });
  // The test colour 10, 200, 30 in hexadecimal. The picture is uniform, so the clicked point does
  // not affect the average.
  EXPECT_EQ(p.fx()["chroma"]["color"], "#0ac81e");
  EXPECT_EQ(p.fx()["chroma"]["on"], true);
  // One notice for the whole pick: colour and switch are written together.
  EXPECT_EQ(p.changes, before + 1);
  EXPECT_TRUE(st.keyPickRequest.inputId.empty());
  EXPECT_TRUE(p.fx()["regions"].empty()) << "the click made no shape";
}

TEST(FeedPage, RevertUndoesOnlyThisOpeningAndResetAllKeepsTheFlags) {
  mwtest::Harness h({1400, 900});
  Page p;
  h.frame([&] { p(); });
  EXPECT_EQ(p.fx(), defaultFeedDoc()) << "the first showing repairs the document";

  // Gives the document an effect; saving switches the input on only if there is one, as the end of
  // this test shows.
  p.fx()["chroma"]["on"] = true;
  h.click(saveButton(), [&] { p(); });
  EXPECT_TRUE(p.closed);
  EXPECT_EQ(p.fx()["enabled"], true);
  const json saved = p.fx();

  // Closed and opened again for the same input: a new Revert point.
  forgetFeedSnapshot(p.st);
  // The Revert point is taken in this frame, so the edits have to come after it.
  h.frame([&] { p(); });
  p.fx()["regions"].push_back(json{{"x", 0.1}});
  p.fx()["grade"]["contrast"] = 1.5;
  h.click(revertButton(), [&] { p(); });
  EXPECT_TRUE(p.closed);
  EXPECT_EQ(p.fx(), saved);

  // Reset all: grade, key and shapes back, the flags as they were.
  forgetFeedSnapshot(p.st);
  p.fx()["shapesOff"] = true;
  p.fx()["autoFaces"] = "blur";
  p.fx()["regions"].push_back(json{{"x", 0.1}});
  h.frame([&] { p(); });
  // Unlike the other two footer buttons, this one leaves the editor open.
  h.click(resetAllButton(), [&] { p(); });
  EXPECT_FALSE(p.closed);
  const json d = defaultFeedDoc();
  EXPECT_EQ(p.fx()["grade"], d["grade"]);
  EXPECT_EQ(p.fx()["chroma"], d["chroma"]);
  EXPECT_EQ(p.fx()["regions"], json::array());
  EXPECT_EQ(p.fx()["enabled"], true);
  EXPECT_EQ(p.fx()["shapesOff"], true);
  EXPECT_EQ(p.fx()["autoFaces"], "blur");
  // "Blur every face" with nobody in shot yet stays on.
  h.click(saveButton(), [&] { p(); });
  // After the reset autoFaces is the one setting left that does something, and it is enough.
  EXPECT_EQ(p.fx()["enabled"], true);
  p.fx()["autoFaces"] = "";
  h.frame([&] { p(); });
  h.click(saveButton(), [&] { p(); });
  // With autoFaces empty nothing is active any more, so saving switches the input off although
  // shapesOff is still set.
  EXPECT_EQ(p.fx()["enabled"], false);
}

TEST(FeedPage, ABadProjectOpensAndDrawsWhatIsValid) {
  mwtest::Harness h({1400, 900});
  struct Case {
    const char* fx;
    int pickable;  // the index a press at (0.5, 0.5) selects
  };
  // In the second row the first shape has a negative width and is passed over. In the third "junk"
  // is taken out, so the last shape becomes index 1, and its text x reads as 0: a box from 0 to
  // 0.9 that covers the middle.
  const std::vector<Case> cases{
      {R"({"regions": 5, "grade": "warm"})", -1},
      {R"({"regions": [{"x": 0.4, "y": 0.4, "w": -0.2, "h": 0.3}, {"x": 0.45, "y": 0.45, "w": 0.1, "h": 0.1}],
           "grade": {"lift": {"x": "a", "y": "b"}, "contrast": "high", "tint": []}})", 1},
      {R"({"regions": [{"x": 0.4, "y": 0.4, "w": 0.3, "h": -0.3}, "junk", {"x": "0.4", "w": 0.9, "h": 0.9}]})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fx);
    Page p;
    p.cam().settings["fx"] = json::parse(c.fx);
    // Each panel has to draw the damaged values without throwing, not just the one that edits
    // them.
    for (const char* tab : {"colour", "key", "shapes"}) {
      p.app.pages.feedTab = tab;
      h.frames(2, [&] { p(); });
    }
    h.click(at(0.5f, 0.5f), [&] { p(); });
    EXPECT_EQ(p.st.selectedRegion, c.pickable);
    EXPECT_TRUE(p.fx()["regions"].is_array());
  }
  // A removed input leaves the message and writes nothing.
  Page p;
  p.app.pages.feedInputId = "gone";
  // Compares the whole settings, so even an added empty fx would be noticed.
  const json before = p.cam().settings;
  h.frames(2, [&] { p(); });
  EXPECT_EQ(p.cam().settings, before);
}

TEST(FeedStage, AnAtlasCellShowsOnlyThePartTheSourceFills) {
  SourceView v;
  v.u0 = 0.25f, v.v0 = 0.5f, v.u1 = 0.5f, v.v1 = 0.75f;
  v.cellWidth = 480, v.cellHeight = 270;
  v.width = 1920, v.height = 1080;
  // Source and cell are both 16:9, so the source fills the cell and nothing is cut.
  SourceView n = narrowCellUv(v);
  EXPECT_FLOAT_EQ(n.u0, 0.25f);
  EXPECT_FLOAT_EQ(n.u1, 0.5f);
  EXPECT_FLOAT_EQ(n.v0, 0.5f);
  EXPECT_FLOAT_EQ(n.v1, 0.75f);
  v.width = 1080, v.height = 1920;
  n = narrowCellUv(v);
  // The upright source is scaled by 270 / 1920, which makes it 151.875 of the cell's 480 wide:
  // 0.3164. Its height fills the cell, so v stays as it was.
  EXPECT_NEAR((n.u1 - n.u0) / 0.25f, 0.3164, 1e-3);
  EXPECT_NEAR((n.u0 + n.u1) / 2, 0.375f, 1e-6) << "the middle of the cell";
  EXPECT_FLOAT_EQ(n.v0, 0.5f);
  EXPECT_FLOAT_EQ(n.v1, 0.75f);
  v.cellWidth = 0;  // not from the atlas
  EXPECT_FLOAT_EQ(narrowCellUv(v).u0, 0.25f);
  EXPECT_FLOAT_EQ(narrowCellUv(v).u1, 0.5f);
}

TEST(FeedStage, DragStepsStayOnThePicture) {
  const Box b{0.2f, 0.2f, 0.3f, 0.3f};
  // The mouse less the offset asks for -0.6 and 1.9; x stops at 0 and y at 1 - 0.3.
  const Box moved = stageDragStep(b, -1, -0.5f, 2.0f, ImVec2(0.1f, 0.1f));
  EXPECT_FLOAT_EQ(moved.x, 0);
  EXPECT_FLOAT_EQ(moved.y, 0.7f);
  const Box grown = stageDragStep(b, 3, 1.4f, 1.4f, ImVec2());
  EXPECT_FLOAT_EQ(grown.w, 0.8f);
  EXPECT_FLOAT_EQ(grown.h, 0.8f);
  // Grabs the top-left corner, so the right and bottom edges stay at 0.5: x goes to 0 and the
  // width to 0.5, while y stops 0.03 above the bottom.
  const Box left = stageDragStep(b, 0, -0.3f, 0.9f, ImVec2());
  EXPECT_FLOAT_EQ(left.x, 0);
  EXPECT_FLOAT_EQ(left.w, 0.5f);
  EXPECT_NEAR(left.y, 0.47f, 1e-6);
  EXPECT_NEAR(left.h, 0.03f, 1e-6);
}

namespace {

// A bare window with the cursor at the origin for one control.
void inWindow(const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(600, 400));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("Controls", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  // Pushed after Begin and popped before End, so each control is laid out with the spacing it has
  // on the page.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));  // as the page has it
  body();
  ImGui::PopStyleVar();
  ImGui::End();
}

}  // namespace

TEST(FeedControls, WheelsStayOnTheDiscAndReset) {
  mwtest::Harness h({800, 600});
  json wheel = {{"x", 0}, {"y", 0}, {"m", 0.25}};
  int changes = 0;
  auto draw = [&] { inWindow([&] { changes += gradeWheel("lift", "Lift", wheel, 100); }); };
  // The offset 300, 400 is 500 long and far past the disc, so it is cut to length 1 with its
  // direction kept: 0.6, 0.8.
  h.drag(ImVec2(50, 42), ImVec2(50 + 300, 42 + 400), 4, draw);  // far outside, down and right
  EXPECT_NEAR(num(wheel["x"]), 0.6, 1e-6);
  EXPECT_NEAR(num(wheel["y"]), 0.8, 1e-6);
  EXPECT_NEAR(std::hypot(num(wheel["x"]), num(wheel["y"])), 1.0, 1e-3);
  EXPECT_GT(changes, 0);
  // The disc's radius is 42, so 21 right and 7 up give 0.5 and -0.1667, which is stored as -0.167.
  h.drag(ImVec2(50, 42), ImVec2(50 + 21, 42 - 7), 2, draw);
  EXPECT_NEAR(num(wheel["x"]), 0.5, 1e-6);
  EXPECT_NEAR(num(wheel["y"]), -0.167, 1e-6) << "three decimals";

  h.click(ImVec2(60, 42), draw);
  h.click(ImVec2(60, 42), draw);  // a double-click on the disc
  // The reset writes whole-number zeros, the same type as in the default document.
  EXPECT_TRUE(wheel["x"].is_number_integer());
  EXPECT_EQ(wheel["x"], 0);
  EXPECT_EQ(wheel["y"], 0);
  EXPECT_EQ(wheel["m"], 0.25) << "the level stays";

  const float lw = kit::units::textWidth(kit::fonts().interSemiBold11, "Lift");
  // Label, a gap of 5 and the 18 wide reset button are centred together in the width of 100.
  const float lx = (100 - lw - 5 - 18) / 2;
  h.mouseAt(ImVec2(0, 300));
  h.frames(30, draw);  // past the double-click time
  // The middle of the reset button: below the disc, which is 84 high, then a gap of 7 and half the
  // button. This one clears the level as well.
  h.click(ImVec2(lx + lw + 5 + 9, 84 + 7 + 9), draw);
  EXPECT_EQ(wheel, (json{{"x", 0}, {"y", 0}, {"m", 0}}));
  EXPECT_TRUE(wheel["m"].is_number_integer());
}

TEST(FeedControls, SlidersJumpToTheClickAndReadOut) {
  mwtest::Harness h({800, 600});
  json grade = {{"contrast", 1}};
  bool changed = false;
  auto draw = [&] {
    inWindow([&] { changed |= feedSlider("##contrast", "Contrast", grade, "contrast", 0.4f, 1.8f, 1, "pct", 200); });
  };
  const float line = std::round(1.4f * kit::fontPx(kit::fonts().interRegular12));
  h.click(ImVec2(100, line + 2 + 9), draw);
  // Halfway along 200 is halfway through 0.4 to 1.8, which is 1.1.
  EXPECT_TRUE(changed);
  EXPECT_TRUE(grade["contrast"].is_number_float());
  EXPECT_NEAR(num(grade["contrast"]), 1.1, 1e-6);
  h.click(ImVec2(33.3f, line + 2 + 9), draw);
  // The exact value is about 0.631, so this shows the rounding to steps of 0.01.
  EXPECT_NEAR(num(grade["contrast"]), 0.63, 1e-6) << "two decimals";

  struct Readout {
    float v;
    const char* style;
    const char* text;
  };
  // The sign is decided after rounding: 0.004 is 0.4 percent and reads "0", not "+0".
  for (const Readout& r : {Readout{0.05f, "signed", "+5"}, Readout{0.004f, "signed", "0"}, Readout{0, "signed", "0"},
                           Readout{-0.05f, "signed", "-5"}, Readout{1, "pct", "100%"}, Readout{0.155f, "pct", "16%"},
                           Readout{0.5f, "fixed", "0.50"}, Readout{2.5f, "pct", "250%"}})
    EXPECT_EQ(feedReadout(r.v, r.style), r.text) << r.v << " " << r.style;
  // A tie goes away from zero: -12.5 becomes -13, so the result is -0.13. The product is worked
  // out in float and then widened, to match exactly.
  EXPECT_EQ(roundTo(-0.125f, 0.01f), static_cast<double>(std::round(-12.5f) * 0.01f));
}

TEST(FeedControls, ChipsAreSizedByTheirTexts) {
  mwtest::Harness h({800, 600});
  h.frame([&] {
    inWindow([&] {
      const float label = kit::units::textWidth(kit::fonts().interRegular12, "Source");
      const float value = kit::units::textWidth(kit::fonts().interSemiBold12, "1920 \xc3\x97 1080");
      EXPECT_FLOAT_EQ(feedChipWidth("Source", "", false), 9 + label + 9);
      // A value adds its own width and a gap of 6; the flag in the next line adds 13 in front of
      // the label.
      EXPECT_FLOAT_EQ(feedChipWidth("Source", "1920 \xc3\x97 1080", false), 9 + label + 6 + value + 9);
      EXPECT_FLOAT_EQ(feedChipWidth("Source", "", true), 9 + 13 + label + 9);
      float x = 12;
      const float after = feedChip(x, ImVec2(0, 0), "Source", "", false);
      EXPECT_FLOAT_EQ(after, 12 + 9 + label + 9 + 8);
      // The cursor argument is moved as well as returned, which lets the stage call chip after
      // chip with one variable.
      EXPECT_FLOAT_EQ(x, after);
      // Upper-case digits are accepted; a text too short or a value that is no text gives the
      // fallback.
      EXPECT_EQ(hexColour(json("#00B140"), 1), 0x00b140u);
      EXPECT_EQ(hexColour(json("#12"), 7), 7u);
      EXPECT_EQ(hexColour(json(5), 7), 7u);
    });
  });
}

TEST(FeedPanels, AddRemoveAndModesOfTheShapesList) {
  mwtest::Harness h({800, 600});
  AppState app;
  app.addInput({{"kind", "camera"}, {"name", "Cam"}});
  FeedEditorState st;
  json regions = json::array();
  int changes = 0;
  auto draw = [&] {
    inWindow([&] {
      PageContext ctx{app};
      ctx.settingsChanged = [&](const std::string&) { ++changes; };
      regionsCard(st, 300, regions, ctx);
    });
  };
  // Three buttons with gaps of 6 share the width of 300, so each is 96 wide and the middles are at
  // 48, 150 and 252.
  const float b = (300 - 12) / 3.0f;
  for (int i = 0; i < 3; ++i) h.click(ImVec2(i * (b + 6) + b / 2, 14), draw);
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[0]["type"], "blur");
  EXPECT_EQ(regions[1]["type"], "pixelate");
  EXPECT_EQ(regions[2]["type"], "solid");
  // The third shape is two steps of 0.05 on from 0.35.
  EXPECT_NEAR(num(regions[2]["x"]), 0.45, 1e-6);
  // A shape just added becomes the selected one.
  EXPECT_EQ(st.selectedRegion, 2);
  EXPECT_EQ(changes, 3);

  // Rows from y 38, 61 high and 6 apart; the remove button 8 in from the right of the first line.
  const float row1 = 38 + 67;
  h.click(ImVec2(300 - 8 - 12, row1 + 6 + 12), draw);  // removes the second, above the selected
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[1]["type"], "solid");
  EXPECT_EQ(st.selectedRegion, 1) << "the same shape at its new index";
  h.click(ImVec2(300 - 8 - 12, row1 + 6 + 12), draw);  // the selected one
  // Removing the selected shape clears the selection instead of passing it to a neighbour.
  EXPECT_EQ(st.selectedRegion, -1);
  ASSERT_EQ(regions.size(), 1u);
}
