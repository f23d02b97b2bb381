/*
 * Checks the editing state of graphics workspaces and the small readers around it. The naming,
 * listing, splitting and number tests are tables of input and expected result. The longest test
 * drives one GraphicsEditorState through selecting, closing and creating workspaces. While
 * inPageBody is set, those actions are held back until runDeferredWorkspaceAction, so its steps
 * depend on the state left by the steps before.
 */
#include "app/models/graphics/document.h"

#include <gtest/gtest.h>

#include <regex>

namespace tavonel::graphics {
namespace {

using nlohmann::json;

// Wraps a value as a session's "graphics" member. It takes any json, so that tests can also pass
// broken content.
json withGraphics(json graphics) { return {{"graphics", std::move(graphics)}}; }

TEST(GraphicsDocument, IdsCountUpAfterTheSecondsAndNeverRepeat) {
  GraphicsEditorState ed;
  const std::string a = newGraphicId(ed), b = newGraphicId(ed);
  std::smatch ma, mb;
  ASSERT_TRUE(std::regex_match(a, ma, std::regex("g([1-9][0-9]*)x([0-9]+)"))) << a;
  ASSERT_TRUE(std::regex_match(b, mb, std::regex("g([1-9][0-9]*)x([0-9]+)"))) << b;
  // The part after the "x" is a counter. It rises by one with each id, which keeps two ids made
  // within the same second apart.
  EXPECT_EQ(std::stoll(mb[2]), std::stoll(ma[2]) + 1);
  // The part after the "g" is the time in seconds. Two seconds of slack allow for the clock moving
  // on between making the id and checking it.
  EXPECT_NEAR(std::stoll(ma[1]), static_cast<long long>(std::time(nullptr)), 2);
  EXPECT_NE(a, b);
}

TEST(GraphicsDocument, NamesAreMadeUniqueByteForByte) {
  struct Case {
    json names;
    // Numbering starts at 2 and takes the first free number: with "Workspace" and "Workspace 3"
    // present the result is "Workspace 2". A name in another case is no clash, and a name that is
    // not a text is passed over.
    std::string expected;
  } cases[] = {
      {json::array({"Workspace", "Workspace 2"}), "Workspace 3"},
      {json::array({"Workspace 2"}), "Workspace"},
      {json::array({"workspace"}), "Workspace"},
      {json::array({"Workspace", 7, "Workspace 3"}), "Workspace 2"},
  };
  for (const Case& c : cases) {
    json graphics = json::array();
    for (const json& n : c.names) graphics.push_back({{"name", n}});
    json setup = withGraphics(graphics);
    EXPECT_EQ(uniqueWorkspaceName(setup, "Workspace"), c.expected) << c.names.dump();
  }
  GraphicsEditorState s;
  // Item names are checked against the layers of the working copy, not against the session.
  s.workingCopy = {{"layers", {{{"name", "Text"}}, {{"name", "Text 2"}}}}};
  EXPECT_EQ(uniqueItemName(s, "Text"), "Text 3");
  EXPECT_EQ(uniqueItemName(s, "Shape"), "Shape");
}

TEST(GraphicsDocument, WorkspacesAreListedBySlotAndKeepTheirOrderOtherwise) {
  // Slots sort as numbers, even when fractional or written as text: 1, "2", 2.5, 3, 22. A missing,
  // null or zero slot counts as none, and those workspaces follow in stored order. The entry that
  // is no object is left out.
  json setup = withGraphics(json::array({
      {{"id", "three"}, {"slot", 3}},
      {{"id", "none-a"}},
      "not a graphic",
      {{"id", "one"}, {"slot", 1}},
      {{"id", "text-two"}, {"slot", "2"}},
      {{"id", "zero"}, {"slot", 0}},
      {{"id", "half"}, {"slot", 2.5}},
      {{"id", "twentytwo"}, {"slot", 22}},
      {{"id", "null"}, {"slot", nullptr}},
      {{"id", "none-b"}},
  }));
  std::vector<std::string> order;
  for (const json* g : listWorkspaces(setup)) order.push_back((*g)["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{"one", "text-two", "half", "three", "twentytwo", "none-a", "zero",
                                             "null", "none-b"}));
}

TEST(GraphicsDocument, TheSessionArrayIsMadeWhenItIsNotOne) {
  // Both levels are repaired: a session that is no object becomes one, and a "graphics" member
  // that is no array is replaced by an empty one, dropping what it held.
  json setup = "broken";
  EXPECT_TRUE(sessionGraphics(setup).is_array());
  EXPECT_TRUE(setup.is_object());
  setup = {{"graphics", {{"a", 1}}}};
  EXPECT_TRUE(sessionGraphics(setup).empty());
}

TEST(GraphicsDocument, StageCommandsSplitAtCommasOutsideParentheses) {
  // Pieces keep their blanks, and empty pieces are kept too: "" gives one empty piece and "x,"
  // gives "x" and "". The commas in "a(1,2)@0" are inside parentheses and do not split.
  const struct {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a(1,2)@0,bg2@0", {"a(1,2)@0", "bg2@0"}},
      {"", {""}},
      {"x,", {"x", ""}},
      {" a , b", {" a ", " b"}},
      {"linear(90deg,#000,#fff),y", {"linear(90deg,#000,#fff)", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitStageCommands(c.text), c.pieces) << c.text;
}

TEST(GraphicsDocument, NumbersAndSwitchesReadAsTheEditorReadsThem) {
  const json v = {{"int", 3}, {"float", 2.5}, {"lead", "12px"}, {"letters", "abc"}, {"blank", "  2.5"},
                  {"yes", true}, {"text", "true"}, {"neg", -4}};
  // A text counts by the number it starts with, after leading blanks, so "12px" reads as 12. A
  // text without one, a switch or a missing key gives the fallback 7.
  const struct {
    const char* key;
    double expected;
  } nums[] = {{"int", 3}, {"float", 2.5}, {"lead", 12}, {"letters", 7}, {"blank", 2.5}, {"yes", 7}, {"missing", 7},
              {"neg", -4}};
  for (const auto& c : nums) EXPECT_EQ(gfxNum(v, c.key, 7), c.expected) << c.key;
  // A value that is no object gives the fallback as well.
  EXPECT_EQ(gfxNum(json::array(), "int", 7), 7);
  EXPECT_TRUE(gfxBool(v, "yes", false));
  EXPECT_FALSE(gfxBool(v, "text", false)) << "a text is not a switch";
  EXPECT_TRUE(gfxBool(v, "int", true));
}

TEST(GraphicsDocument, SelectAndCloseInsideThePageBodyWaitForItsEndAndTheLastWins) {
  json setup;
  GraphicsEditorState s;
  const json a = {{"id", "a"}, {"layers", {{{"id", "a1"}}, {{"id", "a2"}}}}};
  // A workspace with a broken layer list, used further down to show that loading repairs the copy
  // and not the source.
  const json b = {{"id", "b"}, {"layers", "not a list"}};
  const json c = {{"id", "c"}, {"layers", {{{"name", "no id"}}}}};

  selectWorkspace(s, a, false);  // outside the body: at once
  EXPECT_EQ(s.editedWorkspaceId, "a");
  EXPECT_EQ(s.selectedItemId, "a1");
  // Kept to show later that two selects made during the page body count as a single load.
  const int64_t revision = s.revision;

  s.inPageBody = true;
  selectWorkspace(s, b, false);
  selectWorkspace(s, c, true);
  EXPECT_EQ(s.editedWorkspaceId, "a") << "the frame keeps drawing the copy it began with";
  runDeferredWorkspaceAction(s);
  // Running the held action also ends the page body, so the test sets the flag again before each
  // further round.
  EXPECT_FALSE(s.inPageBody);
  EXPECT_EQ(s.editedWorkspaceId, "c");
  EXPECT_TRUE(s.isNew);
  EXPECT_EQ(s.selectedItemId, "") << "the first item has no id";
  // Up by one and not two: the select of b was replaced by that of c and never took effect.
  EXPECT_EQ(s.revision, revision + 1);

  s.inPageBody = true;
  selectWorkspace(s, b, false);
  closeWorkspace(s);
  EXPECT_EQ(s.editedWorkspaceId, "c");
  runDeferredWorkspaceAction(s);
  EXPECT_TRUE(s.workingCopy.is_null()) << "a close after a select leaves nothing open";
  EXPECT_EQ(s.editedWorkspaceId, "");

  // A pending load that got an item keeps it unsaved and selected.
  s.inPageBody = true;
  // The select comes first, then the two pending members are set. They take the place of the clean
  // state and first-item selection that a plain load gives.
  selectWorkspace(s, b, false);
  s.pendingDirty = true;
  s.pendingSelectItemId = "new-item";
  runDeferredWorkspaceAction(s);
  EXPECT_TRUE(s.workingCopy["layers"].is_array()) << "a broken item list loads as an empty one";
  EXPECT_EQ(b["layers"], "not a list") << "the saved object is left alone";
  EXPECT_TRUE(s.dirty);
  EXPECT_EQ(s.selectedItemId, "new-item");
  EXPECT_EQ(findItem(s, "nothing"), nullptr);

  // The page body has ended by now, so the new workspace is opened at once.
  newWorkspace(setup, s);
  EXPECT_EQ(s.workingCopy, (json{{"id", s.editedWorkspaceId}, {"type", "workspace"}, {"name", "Workspace"},
                                 {"slot", nullptr}, {"duration", 0}, {"anim", "fade"}, {"animMs", 450},
                                 {"dx", 0}, {"dy", 0}, {"scale", 1}, {"layers", json::array()}}));
  EXPECT_TRUE(s.isNew);
  EXPECT_TRUE(sessionGraphics(setup).empty()) << "a new workspace lives only in the working copy";
}

TEST(GraphicsDocument, StagePixelsMapToTheScreen) {
  const StageView v{100, 50, 960, 540, 0.5f};
  // The view's third and fourth numbers are the stage point shown at its first two, and the last
  // is the scale: x is 100 + (1920 - 960) * 0.5 = 580, y is 50 + (1080 - 540) * 0.5 = 320.
  const ScreenPoint p = stageToScreen(v, 1920, 1080);
  EXPECT_FLOAT_EQ(p.x, 580);
  EXPECT_FLOAT_EQ(p.y, 320);
}

}  // namespace
}  // namespace tavonel::graphics
