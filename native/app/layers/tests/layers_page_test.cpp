/*
 * Tests the Layers page in two ways: its free functions on plain JSON records, and the drawn page
 * through simulated mouse and keyboard input. PageRig holds an application state with a source
 * input and the edited layers input, draws the page once per frame and gathers the requests and
 * changes it reports. A frame has to run before a target is looked up, because the page reports
 * its rectangles while it draws. Results are then read straight from the edited input's settings
 * and from the LayersPage fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layers/layers_page.h"
#include "app/pages/page_host.h"
#include "app/pages/tests/page_window.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/session/tests/input_record.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::ui;
using nlohmann::json;
using tavonel::AppState;
using tavonel::Input;

Input input(const std::string& id, const std::string& name, const std::string& kind, json settings = json::object()) {
  return tvtest::inputRecord(id, kind, std::move(settings), "", name);
}

// The "locked" key is present just for locked layers, so the other records also cover reading a
// layer without it. Every record has the same source and name; tests tell layers apart by index
// and geometry.
json record(double x, double y, double w, double h, bool locked = false) {
  json l = {{"src", "i:cam"}, {"name", "Cam"}, {"x", x}, {"y", y}, {"w", w}, {"h", h}, {"visible", true}};
  if (locked) l["locked"] = true;
  return l;
}

// The page in a window of its own, as the page host draws it, with what it reports.
struct PageRig {
  // The same size as the width and height given to the page in `body`.
  mwtest::Harness h{ImVec2(1400, 900)};
  AppState app;
  LayersPage page;
  std::vector<std::string> requests, changes;
  bool closed = false;

  PageRig() {
    app.programWidth = 1920;
    app.programHeight = 1080;
    app.inputs.push_back(input("cam", "Cam", "gen"));
    app.inputs.push_back(input("lay", "Layers", "layers", {{"layers", json::array()}}));
    app.pages.layersEditId = "lay";
  }
  // Looked up anew on each call, so no reference is held across changes to the inputs; the "lay"
  // input must still be in the list.
  Input& edited() { return app.inputs[static_cast<size_t>(app.findInput("lay"))]; }
  json& layers() { return edited().settings["layers"]; }

  // Captures `this`, so a rig must stay where it was built. The context is made afresh each frame,
  // which is why a close request is latched in `closed` while requests and changes pile up in the
  // vectors.
  std::function<void()> body = [this] {
    tavonel::ui::pagetest::beginPageWindow("layers");
    PageContext ctx{app};
    ctx.width = 1400;
    ctx.height = 900;
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    ctx.settingsChanged = [this](const std::string& c) { changes.push_back(c); };
    drawLayers(page, ctx);
    closed = closed || ctx.close;
    ImGui::End();
  };
  void frame() { h.frame(body); }
  // The fractions default to the target's centre and may lie outside 0..1, which is how drags
  // reach points beyond the stage.
  ImVec2 at(const std::string& target, float fx = 0.5f, float fy = 0.5f) {
    return pagetest::targetPoint("layers", target, fx, fy);
  }
  // A point of the stage in its fractions.
  ImVec2 stage(float mx, float my) { return at("stage", mx, my); }
  void click(const std::string& target) { h.click(at(target), body); }
};

TEST(LayersPage, TheNameFieldShowsTheBaseNameAndRenamesTheInput) {
  // The bytes \xc2\xb7 are the middle dot in UTF-8. A plain "Layers" counts as unnamed and gives
  // an empty text, while a suffix with nothing before it is returned whole.
  const std::pair<const char*, const char*> names[] = {
      {"Layers", ""}, {"Studio \xc2\xb7 Layers", "Studio"}, {"Studio", "Studio"}, {" \xc2\xb7 Layers", " \xc2\xb7 Layers"}};
  for (const auto& [name, base] : names) EXPECT_EQ(layersBaseName(name), base) << name;

  PageRig r;
  r.frame();
  EXPECT_EQ(r.page.nameDraft, "");
  r.click("name");
  r.h.type("News");
  r.frame();
  // The name is held both in the input and in its settings document, and an edit has to change the
  // two together.
  EXPECT_EQ(r.edited().name, "News \xc2\xb7 Layers");
  EXPECT_EQ(r.edited().settings["name"], "News \xc2\xb7 Layers");
  EXPECT_FALSE(r.changes.empty());
  // Clearing the field leaves the name as it was.
  r.h.key(4, true);  // Ctrl+A
  r.frame();
  r.frame();
  r.h.key(42);  // Backspace
  r.frame();
  r.frame();
  EXPECT_EQ(r.page.nameDraft, "");
  EXPECT_EQ(r.edited().name, "News \xc2\xb7 Layers");
}

TEST(LayersPage, TheAddListLeavesOutItselfAndBreaksAndOverlays) {
  AppState app;
  app.inputs.push_back(input("cam", "Cam", "gen"));
  app.inputs.push_back(input("lay", "Layers", "layers"));
  app.inputs.push_back(input("brk", "Ad", "break"));
  app.inputs.push_back(input("clip", "Clip", "file"));
  // g2 is dropped for its "overlayOf", g3 has no name and is listed as "Graphic", and the number 4
  // is skipped because it is no object.
  app.setup = {{"graphics", json::array({{{"id", "g1"}, {"name", "Lower third"}},
                                         {{"id", "g2"}, {"name", "Cam overlay"}, {"overlayOf", "cam"}},
                                         {{"id", "g3"}}, json(4)})}};
  // Index 1 is the edited input. Labels count positions in the full input list from one, so Clip
  // stays "Input 4" although two inputs before it are left out. Entry 0 is the prompt, with an
  // empty source.
  const std::vector<SourceChoice> choices = layerSourceChoices(app, 1);
  std::vector<std::pair<std::string, std::string>> got;
  for (const SourceChoice& c : choices) got.emplace_back(c.label, c.src);
  const std::vector<std::pair<std::string, std::string>> want = {{"+ Add a source\xe2\x80\xa6", ""},
                                                                 {"Input 1. Cam", "i:cam"},
                                                                 {"Input 4. Clip", "i:clip"},
                                                                 {"Graphic: Lower third", "g:g1"},
                                                                 {"Graphic: Graphic", "g:g3"}};
  EXPECT_EQ(got, want);

  // The whole record is compared, so a key added to new layers has to be added here too.
  EXPECT_EQ(newLayerRecord(choices[1], true),
            json({{"src", "i:cam"}, {"name", "Cam"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"visible", true},
                  {"fit", false}, {"mode", "fill"}, {"opacity", 1}}));
  // Half size centred: (1 - 0.5) / 2 = 0.25.
  const json half = newLayerRecord(choices[1], false);
  EXPECT_EQ(half["x"], 0.25);
  EXPECT_EQ(half["w"], 0.5);
  // A graphic fills the frame even when it is not the first layer, and "gfx" holds its id without
  // the "g:" prefix.
  const json graphic = newLayerRecord(choices[3], false);
  EXPECT_EQ(graphic["name"], "Lower third");
  EXPECT_EQ(graphic["gfx"], "g1");
  EXPECT_EQ(graphic["w"], 1);
  EXPECT_EQ(graphic["x"], 0);
}

TEST(LayersPage, ReorderAndRemoveKeepTheSelectionOnTheSameLayer) {
  const json abc = json::array({{{"name", "A"}}, {{"name", "B"}}, {{"name", "C"}}});
  // A `from` or `remove` of -1 skips that edit. Index 0 is the back of the stack and the last
  // index the front. Moving A from 0 to 1 gives BAC, so selected B goes from index 1 to 0; a
  // target of 3 is past the end and changes nothing.
  struct Case {
    const char* what;
    int selected, from, to, remove;
    int selectedAfter;
    const char* order;
  } cases[] = {
      {"send B backward", 1, 1, 0, -1, 0, "BAC"},
      {"bring A forward past selected B", 1, 0, 1, -1, 0, "BAC"},
      {"bring C forward: it is the front", 1, 2, 3, -1, 1, "ABC"},
      {"remove A below the selection", 1, -1, -1, 0, 0, "BC"},
      {"remove the selected B", 1, -1, -1, 1, -1, "AC"},
      {"remove C above the selection", 1, -1, -1, 2, 1, "AB"},
  };
  for (const Case& c : cases) {
    LayersPage page;
    page.selectedLayer = c.selected;
    json layers = abc;
    if (c.from >= 0) moveLayer(page, layers, c.from, c.to);
    if (c.remove >= 0) { EXPECT_TRUE(removeLayer(page, layers, c.remove)); }
    std::string order;
    for (const json& l : layers) order += l["name"].get<std::string>();
    EXPECT_EQ(order, c.order) << c.what;
    EXPECT_EQ(page.selectedLayer, c.selectedAfter) << c.what;
  }
}

TEST(LayersPage, SizesTypedBelowOnePercentAreHeldThere) {
  PageRig r;
  r.layers() = json::array({record(0, 0, 0.5, 0.5)});
  r.page.selectedLayer = 0;
  r.frame();
  // Set again so that the fields show layer 0 whatever the first frame, where the page meets this
  // input, did to the selection.
  r.page.selectedLayer = 0;
  r.frame();
  for (const char* key : {"w", "h"}) {
    r.click(std::string("field:") + key);
    r.h.key(4, true);  // Ctrl+A
    r.frame();
    r.h.type("0");
    r.frame();
    r.h.key(40);  // Enter
    r.frame();
    r.frame();
    // A typed 0 is stored as 0.01, a lower floor than the 0.02 at which a corner drag stops.
    EXPECT_DOUBLE_EQ(r.layers()[0][key].get<double>(), 0.01) << key;
  }
  EXPECT_NE(std::find(r.changes.begin(), r.changes.end(), "setup"), r.changes.end());
}

TEST(LayersPage, SlotsAndDiscardAskTheFrameLoopAndDoneNeedsAName) {
  PageRig r;
  r.app.pages.layersNew = true;
  r.frame();
  r.click("slot3");
  // Taken while Discard is on show, because the last click aims at the same point after the button
  // has gone.
  const ImVec2 discard = r.at("discard");
  r.h.click(discard, r.body);
  EXPECT_EQ(r.requests, (std::vector<std::string>{"action:layersSlot:3", "action:layersDiscard"}));
  r.click("done");
  EXPECT_FALSE(r.closed) << "no name yet";
  EXPECT_TRUE(r.app.pages.layersNew);
  // The draft is set directly; Done reads it when clicked, so no typing is needed.
  r.page.nameDraft = "News";
  r.click("done");
  EXPECT_TRUE(r.closed);
  EXPECT_FALSE(r.app.pages.layersNew);
  // Once done, Discard is no longer offered.
  r.requests.clear();
  r.h.click(discard, r.body);
  EXPECT_TRUE(r.requests.empty());
}

TEST(LayersPage, TheStageIsTheOutputsShapeCentredInTheArea) {
  // With 16 units off each side, 1000 x 800 leaves 968 x 768, where the width limits: 968 * 9 / 16
  // = 544.5. 1000 x 400 leaves 968 x 368, where the height limits: 368 * 16 / 9 = 654.22.
  const struct {
    float w, h, sw, sh;
  } cases[] = {{1000, 800, 968, 544.5f}, {1000, 400, 654.22f, 368}};
  for (const auto& c : cases) {
    const StageRect s = layersStage(ImVec2(10, 20), c.w, c.h, 1920, 1080);
    EXPECT_NEAR(s.w, c.sw, 0.01);
    EXPECT_NEAR(s.h, c.sh, 0.01);
    EXPECT_NEAR(s.x, 10 + (c.w - s.w) / 2, 0.01);
    EXPECT_NEAR(s.y, 20 + (c.h - s.h) / 2, 0.01);
  }
}

TEST(LayersCanvas, DragsKeepFivePercentOnTheStageAndReportOnlyOnRelease) {
  PageRig r;
  r.layers() = json::array({record(0.25, 0.25, 0.5, 0.5)});
  r.frame();
  int during = 0;
  // The final false leaves the button down, so the drag can go on below. The callback adds up the
  // reports seen so far, and a single early one would make the sum nonzero.
  r.h.drag(r.stage(0.5f, 0.5f), r.stage(-3, 0.5f), 6, r.body, [&] { during += static_cast<int>(r.changes.size()); }, false);
  EXPECT_EQ(r.page.selectedLayer, 0);
  // The pointer asks for x = -3 - 0.25, but 0.05 of the stage must stay covered: 0.05 - 0.5 =
  // -0.45. On the far side the limit is 1 - 0.05 = 0.95.
  EXPECT_NEAR(r.layers()[0]["x"].get<double>(), -0.45, 1e-6);
  EXPECT_EQ(during, 0) << "nothing is reported while the drag goes on";
  r.h.mouseAt(r.stage(4, 3));
  r.frame();
  EXPECT_NEAR(r.layers()[0]["x"].get<double>(), 0.95, 1e-6);
  EXPECT_NEAR(r.layers()[0]["y"].get<double>(), 0.95, 1e-6);
  r.h.mouseButton(false);
  r.frame();
  EXPECT_EQ(r.changes, std::vector<std::string>{"setup"});
  // A press on empty stage clears the selection and reports nothing.
  r.layers()[0] = record(0.25, 0.25, 0.5, 0.5);
  r.changes.clear();
  // The layer spans 0.25 to 0.75, so this point misses it.
  r.h.click(r.stage(0.05f, 0.05f), r.body);
  EXPECT_EQ(r.page.selectedLayer, -1);
  EXPECT_TRUE(r.changes.empty());
}

TEST(LayersCanvas, CornersResizeDownToTwoHundredthsAndTheFrontLayerIsPicked) {
  PageRig r;
  r.layers() = json::array({record(0.1, 0.1, 0.8, 0.8), record(0.2, 0.2, 0.4, 0.4)});
  r.frame();
  // The point lies inside both layers, which span 0.1 to 0.9 and 0.2 to 0.6; the later record is
  // in front.
  r.h.click(r.stage(0.3f, 0.3f), r.body);
  EXPECT_EQ(r.page.selectedLayer, 1) << "the front of two overlapping layers";
  // The bottom-right corner dragged above and left of the top-left one.
  r.h.drag(r.stage(0.6f + 0.01f, 0.6f), r.stage(0.05f, 0.05f), 5, r.body);
  // The press at x = 0.61 was just outside the layer's right edge at 0.6 and still caught the
  // corner.
  EXPECT_EQ(r.page.dragMode, 5);
  const json& l = r.layers()[1];
  // The opposite corner stays at 0.2 while the size stops at 0.02; the pointer alone would give
  // 0.05 - 0.2 = -0.15.
  EXPECT_NEAR(l["x"].get<double>(), 0.2, 1e-6);
  EXPECT_NEAR(l["y"].get<double>(), 0.2, 1e-6);
  EXPECT_NEAR(l["w"].get<double>(), 0.02, 1e-6);
  EXPECT_NEAR(l["h"].get<double>(), 0.02, 1e-6);
}

TEST(LayersCanvas, LockedLayersCannotBePickedButDeleteRemovesThem) {
  PageRig r;
  r.layers() = json::array({record(0, 0, 1, 1), record(0.25, 0.25, 0.5, 0.5, true)});
  r.frame();
  r.h.click(r.stage(0.5f, 0.5f), r.body);
  EXPECT_EQ(r.page.selectedLayer, 0) << "the unlocked layer under the locked one";
  r.changes.clear();  // a press that picked a layer reports at its release
  r.page.selectedLayer = 1;  // as a click on its row selects it
  r.h.key(80, false, true);  // Shift+Left: a locked layer does not move
  r.frame();
  r.frame();
  EXPECT_NEAR(r.layers()[1]["x"].get<double>(), 0.25, 1e-6);
  r.h.key(76);  // Delete
  r.frame();
  r.frame();
  // A lock stops picking and nudging, not deletion, and removing the selected layer leaves nothing
  // selected.
  ASSERT_EQ(r.layers().size(), 1u);
  EXPECT_EQ(r.page.selectedLayer, -1);
  EXPECT_TRUE(r.changes.empty()) << "key edits are not reported";
  // Nudges are not held on the stage.
  r.layers()[0]["x"] = 0.97;
  r.page.selectedLayer = 0;
  r.h.key(79, false, true);  // Shift+Right
  r.frame();
  // A Shift nudge is 0.05: 0.97 + 0.05 = 1.02, past the 0.95 where a drag is held.
  EXPECT_NEAR(r.layers()[0]["x"].get<double>(), 1.02, 1e-6);
}

TEST(LayersPage, BadDocumentsOpenAndDrawWhatIsValid) {
  // In turn: settings that are no object, "layers" that is no list, and a list with negative
  // sizes, a bare number and a record whose source is missing and which has no geometry.
  const json docs[] = {json("x"), {{"layers", "not a list"}}, {{"layers", json::array({record(0, 0, -1, -2), json(7),
                                                                                       {{"src", "i:gone"}}})}}};
  for (const json& doc : docs) {
    PageRig r;
    r.edited().settings = doc;
    r.frame();
    r.frame();
    // Indexing a JSON string by key throws, so for the first document this also shows that the
    // page has put an object in its place.
    EXPECT_TRUE(r.edited().settings["layers"].is_array()) << doc.dump();
    r.h.click(r.stage(0.5f, 0.5f), r.body);
  }
  // No edited input: only the message, and no click reaches anything.
  PageRig none;
  none.app.pages.layersEditId = "gone";
  none.frame();
  // A fixed point, the window's centre, because without an edited input there is no stage to aim
  // at.
  none.h.click(ImVec2(700, 450), none.body);
  EXPECT_TRUE(none.requests.empty());
  EXPECT_TRUE(none.changes.empty());
}

}  // namespace
