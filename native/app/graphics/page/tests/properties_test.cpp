// The properties column of the graphics editor: the field editors over every kind, the layers list's
// swaps and removals, placement and part restyling, the Data tab against real files and a local HTTP
// server, and the animation and workspace settings. ImGui runs headless; clicks go where the widgets
// draw themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/graphics/page/properties.h"
#include "app/graphics/page/saving.h"
#include "app/models/graphics/item_kinds.h"
#include "app/models/graphics/vocabulary.h"
#include "app/net/tests/local_server.h"
#include "app/pages/page_text.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/theme.h"
#include "sys/tests/temp_folder.h"

namespace {

using namespace tavonel;
using namespace tavonel::ui;
using graphics::FieldSpec;
using nlohmann::json;

// Runs during static initialization, so the variable is in the environment before a test body
// starts a request to the local server. The last argument of 1 replaces a value that is already
// set.
const bool caSet = [] {
  ::setenv("TAVONEL_TEST_CA_FILE", net::test::testPki().caFile.c_str(), 1);
  return true;
}();

// The column's left edge, top and width in the harness window. The click positions in the field
// and section tests are worked out from these, so a change here moves drawing and clicks together.
constexpr float kX = 100, kY = 100, kW = 300;

// The vertical space a field's caption takes: the 12 unit font's line at 1.4, rounded to a whole
// pixel, and a gap of 6. It has to agree with what the editors draw, or the clicks below it miss
// their widget.
float captionHeight() { return std::round(kit::fontPx(kit::fonts().interRegular12) * 1.4f) + 6; }

// One item edited by one field, drawn at (kX, kY).
struct FieldRig {
  mwtest::Harness h;
  AppState app;
  graphics::GraphicsEditorState ed;
  TextBoxFocus focus;
  // Starts with nothing but an id and a type, so another member found later was written by an
  // editor.
  json item = {{"id", "i1"}, {"type", "text"}};
  FieldSpec field;
  void draw() {
    // As in the column: no item spacing, and new lines start at the column's left edge.
    mwtest::inWindow("w", [&] {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
      ImGui::SetCursorScreenPos(ImVec2(kX, kY));
      ImGui::BeginGroup();
      // The context is rebuilt for each frame, while the item, the editor state and the focus it
      // is given live in the rig. A test can therefore change `field` or `item` between frames and
      // the next draw shows it.
      FieldEditContext c{&item, kW, ImGui::GetWindowDrawList(), {}, &app, &ed, focus};
      editField(c, field);
      ImGui::EndGroup();
      ImGui::PopStyleVar();
    });
  }
  // The closure holds `this`, so it is good for as long as the rig stays where it is. It reads
  // `field` when drawn, not when made.
  std::function<void()> body() {
    return [this] { draw(); };
  }
  void frames(int n) { h.frames(n, body()); }
  void click(ImVec2 p) { h.click(p, body()); }
  // Opens the drop-down under the caption and picks its choice `index`.
  void choose(int index) {
    click(ImVec2(kX + 40, kY + captionHeight() + 16));
    frames(2);  // a popup opens where it was asked for and moves under its box in the next frame
    // ImGui names a drop-down's popup window by its nesting depth, and 00 is the outermost. A
    // failed assertion here leaves only this helper, and the test goes on to its own checks.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    const ImVec2 start = popup->DC.CursorStartPos;
    // Choices are 30 high and 15 is the middle of the first, so index 2 is pressed 75 below the
    // popup's content start.
    click(ImVec2(start.x + 40, start.y + 15 + 30 * static_cast<float>(index)));
  }
  // Clicks into the box, optionally selects and deletes its text, then queues the characters. The
  // frames after each key let ImGui see it go down and up, and the last frame hands the characters
  // to the box.
  void typeIntoBox(const char* text, bool clearFirst) {
    click(ImVec2(kX + 40, kY + captionHeight() + 16));
    if (clearFirst) {
      h.key(4, true);  // Ctrl+A
      frames(2);
      h.key(42);  // Backspace
      frames(2);
    }
    mwtest::Harness::type(text);
    frames(1);
  }
};

// Only the key and the kind differ between tests. Range, step and options keep the defaults of
// FieldSpec until a test sets them.
FieldSpec spec(const char* key, const char* kind) {
  FieldSpec f;
  f.key = key;
  f.label = "Field";
  f.kind = kind;
  return f;
}

TEST(GraphicsFieldEditors, LookingAtEveryFieldOfEveryKindLeavesTheItemAsItWas) {
  mwtest::Harness h;
  AppState app;
  graphics::GraphicsEditorState ed;
  TextBoxFocus focus;
  const char* kinds[] = {"shape", "time", "scroll", "text", "lower", "title", "ticker", "clock", "vset", "comments", "bible"};
  for (const char* kind : kinds) {
    const auto* table = graphics::builtinFields(kind);
    ASSERT_NE(table, nullptr) << kind;
    // None of the kind's fields is stored here, so the editors have to draw from their defaults,
    // and writing such a default back would show up as a difference.
    json item = {{"id", "x"}, {"type", kind}};
    const json before = item;
    h.frames(2, [&] {
      mwtest::inWindow("w", [&] {
        FieldEditContext c{&item, kW, ImGui::GetWindowDrawList(), {}, &app, &ed, focus};
        for (const FieldSpec& f : *table) editField(c, f);
      });
    });
    EXPECT_EQ(item, before) << kind << ": a field only looked at leaves no member";
  }
  EXPECT_FALSE(ed.dirty);
  EXPECT_EQ(ed.revision, 1);
}

TEST(GraphicsFieldEditors, EachKindWritesItsOwnValueTypeAndMarksTheChange) {
  FieldRig r;
  // Asks for exactly one revision since the last call, then moves the reference on and clears the
  // dirty flag, so the next block is judged by its own change alone.
  const auto expectChange = [&](int64_t& revision) {
    EXPECT_TRUE(r.ed.dirty);
    EXPECT_EQ(r.ed.revision, revision + 1);
    revision = r.ed.revision;
    r.ed.dirty = false;
  };
  int64_t revision = r.ed.revision;

  // check: off while missing, a click writes the boolean true.
  r.field = spec("bold", "check");
  r.frames(2);
  EXPECT_FALSE(r.item.contains("bold"));
  r.click(ImVec2(kX + 12, kY + 8 + 8));
  EXPECT_EQ(r.item["bold"], true);
  expectChange(revision);

  // select: a stored number shows the option of its text; picking writes a text.
  r.field = spec("lines", "select");
  r.field.options = {{"1", "One"}, {"2", "Two"}, {"3", "Three"}};
  // A number on purpose: the box has to match it with the option text "2", and picking index 2
  // then replaces it by the text "3", not by a number.
  r.item["lines"] = 2;
  r.choose(2);
  EXPECT_EQ(r.item["lines"], "3");
  expectChange(revision);

  // color: nothing written until a swatch is chosen, then "#rrggbb".
  r.field = spec("fill", "color");
  r.frames(2);
  EXPECT_FALSE(r.item.contains("fill"));
  r.click(ImVec2(kX + 28 + 11, kY + captionHeight() + 16));
  EXPECT_EQ(r.item["fill"], "#2563eb");
  expectChange(revision);

  // range with step 1: a JSON integer; with step 0.05: three decimals at most.
  r.field = spec("size", "range");
  r.field.min = 0;
  r.field.max = 100;
  r.field.step = 1;
  const float sliderY = kY + captionHeight() + 6 + 9;
  // The slider's track is the column without 62 on the right, so 238 wide. A click at 0.437 of it
  // means about 43.7 in 0..100, which step 1 makes 44; the tolerance of 1 allows for the pixel
  // mapping.
  r.click(ImVec2(kX + (kW - 62) * 0.437f, sliderY));
  ASSERT_TRUE(r.item["size"].is_number_integer()) << r.item["size"];
  EXPECT_NEAR(r.item["size"].get<int>(), 44, 1);
  expectChange(revision);
  r.field = spec("alpha", "range");
  r.field.min = 0;
  r.field.max = 1;
  // A float 0.05 is not exact, so multiples of it would carry stray digits into the JSON. The
  // check below compares the stored double with itself rounded to thousandths, and the tolerance
  // of 0.051 allows one step either way.
  r.field.step = 0.05f;
  r.click(ImVec2(kX + (kW - 62) * 0.351f, sliderY));
  ASSERT_TRUE(r.item["alpha"].is_number_float()) << r.item["alpha"];
  const double a = r.item["alpha"].get<double>();
  EXPECT_EQ(a, std::round(a * 1000) / 1000) << "no 0.35000001";
  EXPECT_NEAR(a, 0.35, 0.051);
  expectChange(revision);

  // number: held in min..max, "abc" reads as 0, an emptied box removes the member.
  r.field = spec("speed", "number");
  r.field.min = 0;
  r.field.max = 100;
  // Three characters, but one change: they reach the box in a single frame, and expectChange below
  // accepts one revision. The value 250 is cut to the maximum, 100.
  r.typeIntoBox("250", false);
  EXPECT_EQ(r.item["speed"], 100.0);
  EXPECT_TRUE(r.item["speed"].is_number_float());
  expectChange(revision);
  r.h.key(41);  // Escape ends the edit
  r.frames(2);
  r.typeIntoBox("abc", true);
  EXPECT_EQ(r.item["speed"], 0.0);
  for (int i = 0; i < 3; ++i) {  // a key held over frames is one press: let it go between presses
    r.h.key(42);
    r.frames(2);
  }
  EXPECT_FALSE(r.item.contains("speed")) << r.item.dump();
  r.h.key(41);
  r.frames(2);
  // The typing and deleting above made several revisions, which are not counted one by one. The
  // baseline is taken afresh so that the text field's single change can be checked.
  r.ed.dirty = false;
  revision = r.ed.revision;

  // text: a JSON text.
  r.field = spec("text", "text");
  r.click(ImVec2(kX + 40, kY + captionHeight() + 12));
  mwtest::Harness::type("Hi");
  r.frames(1);
  EXPECT_EQ(r.item["text"], "Hi");
  expectChange(revision);
}

// --- Layers list --------------------------------------------------------------------------------

struct Workspace {
  AppState app;
  GraphicsPage page;
  // Refers into this object's own `page`, so it must be declared after it, and a copied Workspace
  // would still point at the editor of the first.
  graphics::GraphicsEditorState& ed = page.editor;
  explicit Workspace(bool isNew = false) {
    json ws = {{"id", "w1"}, {"name", "Show"}, {"slot", 2}, {"layers", json::array()}};
    // The array runs from back to front: A is the rearmost layer and C the front one.
    for (const char* n : {"A", "B", "C"}) ws["layers"].push_back({{"id", std::string("id") + n}, {"name", n}, {"type", "text"}});
    graphics::loadWorkspace(ed, ws, isNew);
  }
  // The layer names joined from back to front, "ABC" for a new rig, so that one comparison checks
  // both order and count.
  std::string order() {
    std::string s;
    for (const json& i : ed.workingCopy["layers"]) s += i["name"].get<std::string>();
    return s;
  }
};

TEST(GraphicsLayersList, SwapsKeepTheSelectionAndRemovalsMoveItToWhatSlidIn) {
  Workspace w;
  w.ed.selectedItemId = "idB";
  // The selection is held by id, not by index, so B stays selected although it moves from index 1
  // to index 2.
  swapLayers(w.ed, 1, 2);
  EXPECT_EQ(w.order(), "ACB");
  EXPECT_EQ(w.ed.selectedItemId, "idB");
  EXPECT_TRUE(w.ed.dirty);
  struct Case {
    size_t removed;
    std::string selectedBefore, selectedAfter, order;
  } cases[] = {{2, "idC", "idB", "AB"}, {0, "idC", "idB", "BC"}, {2, "idA", "idB", "AB"}, {1, "idA", "idC", "AC"}};
  // The new selection goes by the removed index, not by what was selected. Removing 0 from ABC
  // leaves BC and selects B, even though C was selected and still exists. Removing 2 leaves no
  // item at that index, so the last one, B, is taken.
  for (const Case& c : cases) {
    Workspace x;
    x.ed.selectedItemId = c.selectedBefore;
    const int64_t revision = x.ed.revision;
    removeLayer(x.ed, x.app, c.removed);
    EXPECT_EQ(x.order(), c.order);
    EXPECT_EQ(x.ed.selectedItemId, c.selectedAfter) << c.removed;
    EXPECT_EQ(x.ed.revision, revision + 1);
    ASSERT_EQ(x.app.notices.size(), 1u);
    // rfind with position 0 gives 0 only when the title starts with this text; the rest of the
    // title depends on whether the workspace was saved before.
    EXPECT_EQ(x.app.notices[0].title.rfind("Removed \"", 0), 0u);
    EXPECT_EQ(x.app.notices[0].seconds, 4.0f);
  }
  Workspace fresh(true);
  // Index 0 is removed three times because the rest slides down after each removal. After the last
  // one there is nothing left to select, and the selection must become empty, not keep an old id.
  for (int i = 0; i < 3; ++i) removeLayer(fresh.ed, fresh.app, 0);
  EXPECT_TRUE(fresh.ed.selectedItemId.empty());
  EXPECT_EQ(fresh.app.notices[0].title, "Removed \"A\"") << "a new workspace has nothing to revert to";
  Workspace saved;
  removeLayer(saved.ed, saved.app, 0);
  EXPECT_EQ(saved.app.notices[0].title, "Removed \"A\" \xe2\x80\x94 Revert brings it back until you save");
}

TEST(GraphicsLayersList, ThePillSaysOnAirOverNotSavedOverUnsavedChanges) {
  // The arguments are on air, new and changed, in that order. The first one that is true decides
  // the text, which is why all three are set here.
  EXPECT_EQ(statusPillText(true, true, true), "ON AIR");
  EXPECT_EQ(statusPillText(false, true, true), "NOT SAVED");
  EXPECT_EQ(statusPillText(false, false, true), "UNSAVED CHANGES");
  EXPECT_EQ(statusPillText(false, false, false), "");
}

// The whole column in a window, as the page draws it.
struct Column {
  mwtest::Harness h{ImVec2(1600, 1400)};
  Workspace w;
  // Bound to the app inside `w`, so `w` has to be declared before it.
  PageContext ctx{w.app};
  std::function<void()> body() {
    return [this] {
      mwtest::inWindow("page", [&] { drawPropertiesColumn(w.page, ctx, ImVec2(1200, 0), ImVec2(1540, 1400)); });
    };
  }
  // The layer rows start below the header (30 + 12), the line and the 34-unit band.
  float rowTop(int fromTop) {
    // A row holds two lines of text, the name's and a smaller one, and 8 of padding; the 3 added
    // below is the gap between rows. The fonts decide the height, so it is computed, not written
    // as a number.
    const float rowH = lineHeight(kit::fonts().interMedium12, 1.4f) + lineHeight(kit::fonts().interRegular11, 1.4f) + 8;
    // Gives the row's upper edge, counted from the top of the list: row 0 starts at 93 and is the
    // last layer of the array.
    return 16 + 42 + 1 + 34 + static_cast<float>(fromTop) * (rowH + 3);
  }
};

TEST(GraphicsLayersList, RowsListFrontToBackAndTheEyeAndLockWriteTrueOrErase) {
  Column c;
  // Loading may leave an item selected; with none, the selection after the click can only come
  // from the click.
  c.w.ed.selectedItemId.clear();
  c.h.frames(3, c.body());
  const float x0 = 1201 + 16;
  // Top row is C, the front item: a click selects it.
  c.h.click(ImVec2(x0 + 200, c.rowTop(0) + 10), c.body());
  EXPECT_EQ(c.w.ed.selectedItemId, "idC");
  // Layer 0 is the rearmost item, so with three layers it is drawn in row 2, the row used for the
  // eye and lock clicks.
  const json before = c.w.ed.workingCopy["layers"][0];
  const float rowH = c.rowTop(1) - c.rowTop(0) - 3;
  // The two buttons are 24 wide with 6 between them, after 6 of row padding, and are pressed in
  // their middles: 1235 for the eye and 1265 for the lock.
  const float eyeX = x0 + 6 + 12, lockX = x0 + 6 + 24 + 6 + 12, cy = c.rowTop(2) + rowH / 2;
  c.h.click(ImVec2(eyeX, cy), c.body());
  EXPECT_EQ(c.w.ed.workingCopy["layers"][0]["hidden"], true);
  c.h.click(ImVec2(lockX, cy), c.body());
  EXPECT_EQ(c.w.ed.workingCopy["layers"][0]["locked"], true);
  c.h.click(ImVec2(eyeX, cy), c.body());
  c.h.click(ImVec2(lockX, cy), c.body());
  EXPECT_EQ(c.w.ed.workingCopy["layers"][0], before) << "showing and unlocking erase the keys";
  // C was selected by the first click. The four clicks on A's eye and lock must not count as
  // clicks on its row.
  EXPECT_EQ(c.w.ed.selectedItemId, "idC");
}

TEST(GraphicsLayersList, DrawingTheColumnOverEveryKindChangesNothing) {
  Column c;
  json& layers = c.w.ed.workingCopy["layers"];
  layers = json::array();
  // Besides the kinds that have built-in fields, the list holds some that the field test leaves
  // out and one that does not exist, so the column is also drawn for an item whose kind it does
  // not know.
  for (const char* kind : {"shape", "time", "scroll", "text", "lower", "title", "ticker", "clock", "vset", "comments", "bible",
                           "pip", "logo", "unknown"})
    layers.push_back({{"id", std::string("k") + kind}, {"type", kind}});
  // A copy, and the loop runs over it: a draw that changed the layers could neither disturb the
  // loop nor alter what the result is compared with.
  const json before = layers;
  for (const json& item : before) {
    c.w.ed.selectedItemId = item["id"];
    for (const char* tab : {"content", "anim"}) {
      c.w.page.props.sections.shownKey = tab;
      c.h.frames(3, c.body());
    }
  }
  EXPECT_EQ(layers, before);
  EXPECT_FALSE(c.w.ed.dirty);
  // With nothing selected the column has no item to show, and drawing that state must not mark a
  // change either.
  c.w.ed.selectedItemId.clear();
  c.h.frames(3, c.body());
  EXPECT_FALSE(c.w.ed.dirty);
}

// --- Placement and parts ------------------------------------------------------------------------

TEST(GraphicsPlacement, TypedValuesAreRoundedClampedAndLockedItemsKeepTheirs) {
  struct Case {
    int which;
    const char* typed;
    const char* key;
    // Field 2 is typed in percent and stored as a factor held in 0.1..4: "150" gives 1.5, "1"
    // gives 0.01 and is raised to 0.1, and "900" is lowered to 4. Text without a number counts as
    // 0, so "abc" also ends at 0.1, while "7px" keeps its leading 7.
    double stored;
  } cases[] = {{0, "12.6", "dx", 13}, {1, "-4.4", "dy", -4}, {2, "150", "scale", 1.5}, {2, "1", "scale", 0.1},
               {2, "900", "scale", 4},  {2, "abc", "scale", 0.1}, {0, "7px", "dx", 7}};
  for (const Case& c : cases) {
    json item = json::object();
    EXPECT_TRUE(placementFromText(item, c.which, c.typed));
    EXPECT_DOUBLE_EQ(item[c.key].get<double>(), c.stored) << c.typed;
  }
  json locked = {{"locked", true}, {"dx", 5}};
  // The return value tells the caller whether something was written; for a locked item it is false
  // and the old offset stays.
  EXPECT_FALSE(placementFromText(locked, 0, "40"));
  EXPECT_EQ(locked["dx"], 5);
}

TEST(GraphicsParts, WeightIsReadAsTextAndTabsComeInTheirOrder) {
  EXPECT_EQ(weightText(json{{"weight", 600}}), "600");
  EXPECT_EQ(weightText(json{{"weight", "700"}}), "700");
  EXPECT_EQ(weightText(json::object()), "");
  mwtest::Harness h;
  PropsSections s;
  s.shownKey = "parts";
  // Registered out of order and without "parts", the tab remembered from another item. The choice
  // falls back to "content", first in the tabs' fixed order though it comes last here.
  s.thisFrame = {{"anim", "Animation"}, {"extra", "Extra"}, {"data", "Data"}, {"content", "Content"}};
  h.frame([&] { mwtest::inWindow("w", [&] { drawPropsTabs(s, 300); }); });
  EXPECT_EQ(s.shownKey, "content") << "Parts is not offered for this item";
  ASSERT_EQ(s.lastFrame.size(), 4u);
}

struct TemplateColumn : Column {
  TemplateColumn() {
    json& layers = w.ed.workingCopy["layers"];
    layers = json::array({{{"id", "t1"},
                           {"type", "template"},
                           {"name", "Score"},
                           {"tpl", {{"fields", json::array({{{"id", "title"}, {"label", "Title"}}, {{"id", "score"}}})}}}}});
    w.ed.selectedItemId = "t1";
    // The part is put straight into the bridge under the item's id, because the Parts tab takes
    // its list of parts from there and not from the item's JSON.
    w.page.bridge.partBoxes["t1"] = {PartBox{"p1", "text", "Title", 0, 0, 100, 40, true}};
  }
  json& item() { return w.ed.workingCopy["layers"][0]; }
};

TEST(GraphicsParts, ShowingAPartMakesItsOverrideAndResetErasesIt) {
  TemplateColumn c;
  c.w.page.props.sections.shownKey = "parts";
  c.w.page.canvas.selectedPartId = "p1";
  c.h.frames(3, c.body());
  ASSERT_TRUE(c.item()["parts"]["p1"].is_object());
  EXPECT_TRUE(c.item()["parts"]["p1"].empty());
  EXPECT_FALSE(c.w.ed.dirty) << "making the empty override is no change";
  // 650 is not among the weights the list offers. Drawing the tab must leave it alone and not
  // replace it with a listed one.
  c.item()["parts"]["p1"]["weight"] = 650;
  c.h.frames(2, c.body());
  EXPECT_EQ(c.item()["parts"]["p1"]["weight"], 650) << "an unlisted weight shows as the template's, unchanged";
}

// --- Data tab -----------------------------------------------------------------------------------

void waitForPeek(PeekState& s) {
  // Polls until the worker's result has been taken over into the state. The deadline turns a
  // worker that never answers into a failed assertion instead of a test that hangs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!finishPeek(s) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(s.loaded);
}

PeekState peekOf(AppState& app, gfxdata::Config config) {
  PeekState s;
  startPeek(config, app, s);
  EXPECT_TRUE(s.job);
  // Starts as true so that the check below proves statusText wrote false; a value left untouched
  // would fail.
  bool error = true;
  EXPECT_EQ(statusText(s, &error), "Loading\xe2\x80\xa6");
  EXPECT_FALSE(error);
  waitForPeek(s);
  return s;
}

gfxdata::Config fileConfig(const std::string& path) {
  gfxdata::Config c;
  c.enabled = true;
  c.kind = "file";
  c.path = path;
  return c;
}

// One field with a label, one with an id alone, and one that matches no column of the test tables.
// They cover the ways a field can find its column or miss it.
const json kFields = json::array({{{"id", "title"}, {"label", "Title"}}, {{"id", "score"}}, {{"id", "note"}}});

TEST(GraphicsDataTab, FilesAreReadOnAWorkerAndRowsStepWithinTheTable) {
  systest::TempFolder dir;
  AppState app;
  // The same table in three formats. The CSV begins with a byte order mark and has capitalised
  // headings, so the mark must be dropped and "Score" must match the field "score". The JSON holds
  // numbers, which still come out as text such as "3".
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"three.csv", "\xEF\xBB\xBFTitle,Score\nAda,3\nBob,5\nCy,8\n"},
               {"three.tsv", "title\tscore\nAda\t3\nBob\t5\nCy\t8\n"},
               {"three.json", R"([{"title":"Ada","score":3},{"title":"Bob","score":5},{"title":"Cy","score":8}])"}};
  for (const Case& c : cases) {
    gfxdata::Config config = fileConfig(dir.write(c.name, c.text));
    PeekState s = peekOf(app, config);
    ASSERT_EQ(s.message, "") << c.name;
    ASSERT_EQ(s.rows.size(), 3u) << c.name;
    EXPECT_EQ(statusText(s, nullptr).rfind("3 rows \xc2\xb7 columns: ", 0), 0u) << statusText(s, nullptr);
    // Past the end of a table with three rows. Reading takes the last row, and a step forward
    // stores its index, 2, in place of the 7.
    config.row = 7;
    EXPECT_EQ(rowLabel(config, s), "Row 3 of 3");
    EXPECT_EQ(dataValuesFor(kFields, config, s)["title"], "Cy") << c.name;
    stepDataRow(config, s, +1);
    EXPECT_EQ(config.row, 2);
    stepDataRow(config, s, -1);
    stepDataRow(config, s, -1);
    // One step more than needed: from 2 the row goes to 1, then 0, and the third step stays at 0
    // instead of going negative.
    stepDataRow(config, s, -1);
    EXPECT_EQ(config.row, 0);
    const json v = dataValuesFor(kFields, config, s);
    EXPECT_EQ(v["title"], "Ada");
    EXPECT_EQ(v["score"], "3");
    EXPECT_FALSE(v.contains("note")) << "no column: the typed value stays";
    // A column name of "-" switches the field off by hand, even though a column with a matching
    // name exists.
    config.map = {{"title", "-"}};
    EXPECT_FALSE(dataValuesFor(kFields, config, s).contains("title"));
    config.enabled = false;
    EXPECT_TRUE(dataValuesFor(kFields, config, s).is_null());
  }
  // A header without rows: no rows, no values from a row.
  gfxdata::Config header = fileConfig(dir.write("header.csv", "title,score\n"));
  PeekState h = peekOf(app, header);
  EXPECT_EQ(h.message, "");
  EXPECT_EQ(rowLabel(header, h), "No rows");
  EXPECT_EQ(statusText(h, nullptr), "0 rows \xc2\xb7 columns: title, score");
  // Before loading, Next row has no upper limit.
  PeekState none;
  gfxdata::Config c;
  c.row = 41;
  stepDataRow(c, none, +1);
  EXPECT_EQ(c.row, 42);
  EXPECT_EQ(rowLabel(c, none), "Row 43");
}

TEST(GraphicsDataTab, BadSourcesGiveTheirMessageAndNoValues) {
  systest::TempFolder dir;
  AppState app;
  net::test::LocalServer server([](const net::test::Seen& s) -> net::test::Answer {
    if (s.target == "/missing") return {404, "no"};
    // Ten bytes over the limit, so the size check has to stop it; the content itself never gets as
    // far as being judged as a table.
    if (s.target == "/big") return {200, std::string(gfxdata::kMaxSourceBytes + 10, 'x'), {"Content-Type: text/csv"}};
    // A redirect from the web address to a local file. Following it would put a file of this
    // computer on the stage, so the message must come instead.
    if (s.target == "/to-file") return {302, "", {"Location: file:///etc/hostname"}};
    if (s.target == "/empty") return {200, "", {"Content-Type: text/csv"}};
    return {200, "title,score\nAda,3\n", {"Content-Type: text/csv"}};
  });
  gfxdata::Config web;
  web.enabled = true;
  struct Case {
    gfxdata::Config config;
    std::string message;
  } cases[] = {
      {[&] { auto c = web; c.url = server.base() + "/missing"; return c; }(), "The address answered with status 404."},
      {[&] { auto c = web; c.url = server.base() + "/big"; return c; }(), "The data is larger than 2 MB."},
      {[&] { auto c = web; c.url = server.base() + "/to-file"; return c; }(),
       "The address sent the request on to a place that cannot be read."},
      {[&] { auto c = web; c.url = server.base() + "/empty"; return c; }(), "The source has no columns. A CSV needs a header row."},
      {fileConfig(dir.write("sheet.xlsx", "PK\x03\x04")), "Choose a .csv, .tsv, .txt or .json file (save Excel sheets as CSV)."},
  };
  for (const Case& c : cases) {
    PeekState s = peekOf(app, c.config);
    EXPECT_EQ(s.message, c.message) << c.config.url << c.config.path;
    bool error = false;
    EXPECT_EQ(statusText(s, &error), c.message);
    EXPECT_TRUE(error);
    EXPECT_TRUE(dataValuesFor(kFields, c.config, s).is_null()) << "nothing from a bad source goes on the stage";
    EXPECT_EQ(rowLabel(c.config, s), "Row 1");
  }
  // Nothing to read: the notice, and no peek.
  PeekState idle;
  gfxdata::Config empty;
  // A default config has neither address nor path. startPeek then leaves the state without a job,
  // so there is nothing to wait for, and tells the user through a notice.
  startPeek(empty, app, idle);
  EXPECT_FALSE(idle.job);
  ASSERT_FALSE(app.notices.empty());
  EXPECT_EQ(app.notices.back().title, "Paste the data address first.");
  EXPECT_EQ(app.notices.back().level, 2);
}

TEST(GraphicsDataTab, TheSectionQueuesOneViewUpdatePerChangeOfValues) {
  systest::TempFolder dir;
  TemplateColumn c;
  gfxdata::Config config = fileConfig(dir.write("scores.csv", "title,score\nAda,3\nBob,5\n"));
  c.item()["data"] = gfxdata::writeDataSourceConfig(config);
  c.w.page.props.sections.shownKey = "content";  // the bookkeeping runs under any tab
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Drawing the column is what starts the read and collects its result, so frames have to keep
  // coming while the test waits. The short sleep leaves the worker time to run.
  while (c.w.page.bridge.editorDataRequests.empty() && std::chrono::steady_clock::now() < until) {
    c.h.frame(c.body());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(c.w.page.bridge.editorDataRequests.size(), 1u);
  EXPECT_EQ(c.w.page.bridge.editorDataRequests[0].itemId, "t1");
  EXPECT_EQ(c.w.page.bridge.editorDataRequests[0].vals, (json{{"title", "Ada"}, {"score", "3"}}));
  c.h.frames(5, c.body());
  EXPECT_EQ(c.w.page.bridge.editorDataRequests.size(), 1u) << "unchanged values are not sent again";
  // The table is already loaded, so a new row needs no second read: two frames are enough for the
  // values of Bob to be queued.
  config.row = 1;
  c.item()["data"] = gfxdata::writeDataSourceConfig(config);
  c.h.frames(2, c.body());
  ASSERT_EQ(c.w.page.bridge.editorDataRequests.size(), 2u);
  EXPECT_EQ(c.w.page.bridge.editorDataRequests[1].vals["title"], "Bob");
  config.enabled = false;
  c.item()["data"] = gfxdata::writeDataSourceConfig(config);
  c.h.frames(3, c.body());
  ASSERT_EQ(c.w.page.bridge.editorDataRequests.size(), 3u);
  EXPECT_TRUE(c.w.page.bridge.editorDataRequests[2].vals.is_null()) << "switched off: the typed values come back";
}

// --- Animation and workspace settings -----------------------------------------------------------

TEST(GraphicsWorkspaceSettings, DurationSlotsAndDeleteArming) {
  struct Case {
    const char* typed;
    int stored;
  } cases[] = {{"90x", 90}, {"-5", 0}, {"99999", 3600}, {"abc", 0}, {"3600", 3600}};
  // The leading number is taken and held in 0..3600 seconds: "90x" gives 90, "-5" gives 0, and
  // text without digits gives 0.
  for (const Case& c : cases) EXPECT_EQ(durationFromText(c.typed), c.stored) << c.typed;
  // The "In / out animation" choices in their order, as {value, label}.
  const std::pair<const char*, const char*> animations[] = {{"slide", "Slide (natural direction)"},
                                                            {"slide-left", "Slide in from left"},
                                                            {"slide-right", "Slide in from right"},
                                                            {"slide-up", "Rise from below"},
                                                            {"slide-down", "Drop from above"},
                                                            {"wipe", "Wipe"},
                                                            {"zoom", "Zoom"},
                                                            {"fade", "Fade"},
                                                            {"none", "Cut (no animation)"}};
  // An assertion, not an expectation: the loop below indexes both lists with one counter and must
  // not run when their lengths differ.
  ASSERT_EQ(graphics::graphicAnimationOptions.size(), std::size(animations));
  for (size_t i = 0; i < std::size(animations); ++i) {
    EXPECT_EQ(graphics::graphicAnimationOptions[i].value, animations[i].first);
    EXPECT_EQ(graphics::graphicAnimationOptions[i].label, animations[i].second);
  }

  Workspace w;
  w.app.setup = {{"graphics", json::array({{{"id", "w1"}, {"name", "Show"}, {"slot", 2}},
                                           {{"id", "w2"}, {"name", "News"}, {"slot", 5}},
                                           {{"id", "w3"}, {"name", "Late"}, {"slot", 5}}})}};
  EXPECT_EQ(slotOwner(w.app, "w1", 5), "Late") << "the last in the list names a shared slot";
  EXPECT_EQ(slotOwner(w.app, "w1", 2), std::nullopt) << "its own slot is no other's";
  EXPECT_EQ(slotOwner(w.app, "w1", 7), std::nullopt);

  w.page.armedDeleteId = "w1";
  // Armed at second 10. At 12.9 a second press still deletes, at 13.1 it no longer does, so the
  // arming lasts about three seconds.
  w.page.armedDeleteAt = 10;
  EXPECT_TRUE(deleteArmed(w.page, "w1", 12.9));
  EXPECT_FALSE(deleteArmed(w.page, "w1", 13.1));
  EXPECT_FALSE(deleteArmed(w.page, "w2", 11)) << "armed for one workspace only";
}

TEST(GraphicsWorkspaceSettings, DuplicatesGetNewIdsAndACopyName) {
  Workspace w;
  duplicateItem(w.ed, 0);
  // The copy goes directly in front of its source: A, "A copy", B, C.
  EXPECT_EQ(w.order(), "AA copyBC");
  // Refers into the working copy, so it is used up before duplicateWorkspace replaces that JSON
  // below.
  const json& copy = w.ed.workingCopy["layers"][1];
  EXPECT_NE(copy["id"], "idA");
  EXPECT_EQ(w.ed.selectedItemId, copy["id"]);
  EXPECT_TRUE(w.ed.dirty);

  w.app.setup = {{"graphics", json::array({{{"id", "w1"}, {"name", "Show"}, {"slot", 2}}})}};
  // A full copy taken beforehand, because the duplicate takes the place of the working copy and
  // the old layer ids could not be compared afterwards.
  const json original = w.ed.workingCopy;
  duplicateWorkspace(w.ed, w.app);
  EXPECT_TRUE(w.ed.isNew);
  EXPECT_NE(w.ed.editedWorkspaceId, "w1");
  EXPECT_EQ(w.ed.workingCopy["name"], "Show copy");
  // The copy does not keep slot 2, which stays with the workspace it was made from.
  EXPECT_EQ(w.ed.workingCopy["slot"], 0);
  ASSERT_EQ(w.ed.workingCopy["layers"].size(), original["layers"].size());
  for (size_t i = 0; i < original["layers"].size(); ++i)
    EXPECT_NE(w.ed.workingCopy["layers"][i]["id"], original["layers"][i]["id"]);
  ASSERT_FALSE(w.app.notices.empty());
  EXPECT_EQ(w.app.notices.back().title, "\"Show copy\" is a new copy \xe2\x80\x94 press Save to add it to the switcher");
}

}  // namespace

namespace {

// One section drawn in a group at (kX, kY), as the column lays it out.
void inColumn(const std::function<void()>& section) {
  mwtest::inWindow("w", [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::SetCursorScreenPos(ImVec2(kX, kY));
    ImGui::BeginGroup();
    section();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
  });
}

TEST(GraphicsAnimationTab, SpeedIsWholeMillisecondsInStepsOf50) {
  mwtest::Harness h;
  Workspace w;
  json& item = w.ed.workingCopy["layers"][0];
  w.page.props.sections.shownKey = "anim";
  const auto body = [&] { inColumn([&] { drawAnimationSection(w.page, item, kW); }); };
  h.frames(2, body);
  EXPECT_FALSE(item.contains("animMs"));
  // The speed slider is the second field: below 4 of padding come the drop-down's caption, its 32
  // high box and a gap of 16, then the slider's own caption and half its height.
  const float sliderY = kY + 4 + captionHeight() + 32 + 16 + captionHeight() + 6 + 9;
  // The track covers 100..2000, so 0.33 means about 727 and has to be stored as a multiple of 50.
  // The last click, at 0.999, means about 1998 and must reach the full 2000.
  for (float t : {0.0f, 0.33f, 0.5f, 0.999f}) {
    h.click(ImVec2(kX + (kW - 62) * t, sliderY), body);
    ASSERT_TRUE(item["animMs"].is_number_integer()) << item["animMs"];
    const int ms = item["animMs"].get<int>();
    EXPECT_GE(ms, 100);
    EXPECT_LE(ms, 2000);
    EXPECT_EQ(ms % 50, 0) << t;
  }
  EXPECT_EQ(item["animMs"], 2000);
  EXPECT_TRUE(w.ed.dirty);
}

TEST(GraphicsWorkspaceSettings, ATakenSlotIsNoticedTakenAndSwappedOnSave) {
  mwtest::Harness h;
  Workspace w;
  // The saved list holds this workspace in slot 2 and "News" in slot 5, so slot 9 is free and slot
  // 5 is taken.
  w.app.setup = {{"graphics", json::array({w.ed.workingCopy, {{"id", "w2"}, {"name", "News"}, {"slot", 5}, {"layers", json::array({{{"id", "n1"}}})}}})}};
  PageContext ctx{w.app};
  const auto body = [&] { inColumn([&] { drawWorkspaceSettings(w.page, ctx, kW); }); };
  h.frames(2, body);
  // Seven cells to a row with six gaps of 2 between them, which is the 12 taken off: about 41.1
  // for a cell.
  const float cw = (kW - 12) / 7;
  const float gridTop = kY + captionHeight() + 32 + 16 + captionHeight();
  const auto cell = [&](int n) {
    // Slots count from 1, cells from 0. Slot 9 is cell 8: column 1 of row 1, so its middle is 47
    // below the top of the grid.
    return ImVec2(kX + static_cast<float>((n - 1) % 7) * (cw + 2) + cw / 2, gridTop + static_cast<float>((n - 1) / 7) * 32 + 15);
  };
  // Its own slot: nothing changes, nothing is said.
  h.click(cell(2), body);
  EXPECT_FALSE(w.ed.dirty);
  EXPECT_TRUE(w.app.notices.empty());
  // A free slot.
  h.click(cell(9), body);
  EXPECT_EQ(w.ed.workingCopy["slot"], 9);
  EXPECT_TRUE(w.app.notices.empty());
  // A taken one: the notice, and the slot is this workspace's until it is saved.
  h.click(cell(5), body);
  EXPECT_EQ(w.ed.workingCopy["slot"], 5);
  ASSERT_EQ(w.app.notices.size(), 1u);
  EXPECT_EQ(w.app.notices[0].title, "Slot 5 belongs to \"News\" \xe2\x80\x94 they swap when you save");
  // Picking the slot changed the working copy alone; in the session "News" still has 5 until the
  // save.
  EXPECT_EQ(graphics::sessionGraphics(w.app.setup)[1]["slot"], 5);
  ASSERT_TRUE(saveWorkspaceToSwitcher(w.page, ctx));
  // "News" receives 2, the slot this workspace had when last saved, and not 9, which was picked in
  // between but never saved.
  for (const json& g : graphics::sessionGraphics(w.app.setup))
    EXPECT_EQ(g["slot"], g["id"] == "w1" ? 5 : 2) << g.dump();
}

}  // namespace
