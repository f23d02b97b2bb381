/*
 * Checks the designer's model functions on JSON records: writing and snapping rectangles, piece
 * ids and names, the undo history, binding, the search for a keyed video window, picked files and
 * ready designs. The simpler tests pass a record and sometimes a bare DesignerState straight in;
 * the others build a Rig and fill its record, then call bindDesigner, which takes the baseline
 * that later commits and undos are measured against. Results are read back from the record, the
 * undo and redo stacks, the save counter and the app's notices. The upload test writes real PNG
 * files with the ffmpeg command, so it needs that on the path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/squeeze/designer_model.h"
#include "app/squeeze/tests/designer_rig.h"
#include "app/window/image.h"

using nlohmann::json;
namespace sq = tavonel::squeeze;
namespace fs = std::filesystem;

namespace {

// The designer over a squeezeback with no design yet.
struct Rig : sqtest::DesignerRig {
  // The id has to be "sq1", the one DesignerRig opens as the page's squeezeback. The record has no
  // rect either, so tests that do not set one see the default window 0.25, 0, 0.75, 0.75.
  Rig() : DesignerRig({{"id", "sq1"}, {"name", "Sponsor"}}) {}
};

using sqtest::piece;
using sqtest::rectOf;

}  // namespace

// The window must stay whole inside the frame and at least 0.05 wide: x 0.9 with width 0.5 is
// pulled back to 0.5, and width 1.5 becomes 1 with x 0. A piece may hang out of the frame and
// shrink to 0.004, but 0.005 of it stays reachable: x -1 with width 0.2 ends at -0.195, x 2 at
// 0.995. Values are stored with four decimals.
TEST(SqueezeDesignerModel, SetDesignRectClampsAndRounds) {
  struct Case {
    const char* id;
    float in[4];
    double out[4];
  };
  const Case cases[] = {
      {"window", {0.9f, 0, 0.5f, 0.5f}, {0.5, 0, 0.5, 0.5}},
      {"window", {0.1f, 0.1f, 0.01f, 0.5f}, {0.1, 0.1, 0.05, 0.5}},
      {"window", {0.3f, -0.2f, 1.5f, 0.5f}, {0, 0, 1, 0.5}},
      {"window", {0.123456f, 0.2f, 0.5f, 0.5f}, {0.1235, 0.2, 0.5, 0.5}},
      {"p", {0.1f, 0.1f, 0, 0.2f}, {0.1, 0.1, 0.004, 0.2}},
      {"p", {-1, 0.1f, 0.2f, 0.2f}, {-0.195, 0.1, 0.2, 0.2}},
      {"p", {2, 3, 0.2f, 0.2f}, {0.995, 0.995, 0.2, 0.2}},
      {"p", {0.123456f, 0.5f, 0.333333f, 0.1f}, {0.1235, 0.5, 0.3333, 0.1}},
  };
  for (const Case& c : cases) {
    // A fresh record for each case, so one clamped result cannot feed the next. It has no rect, so
    // the window cases also show that one is created.
    json record = {{"design", {{"layout", {{"items", json::array({piece("p", 0, 0, 0.2, 0.1)})}}}}}};
    sq::setDesignRect(record, c.id, c.in[0], c.in[1], c.in[2], c.in[3]);
    // The window is stored as an array of four on the record itself, a piece as the named fields
    // x, y, w and h, hence the two ways of reading below.
    const json& stored = std::string(c.id) == "window" ? record["rect"] : record["design"]["layout"]["items"][0];
    const double got[4] = {std::string(c.id) == "window" ? stored[0].get<double>() : stored["x"].get<double>(),
                           std::string(c.id) == "window" ? stored[1].get<double>() : stored["y"].get<double>(),
                           std::string(c.id) == "window" ? stored[2].get<double>() : stored["w"].get<double>(),
                           std::string(c.id) == "window" ? stored[3].get<double>() : stored["h"].get<double>()};
    // The tolerance is tight enough to tell a rounded double from a widened float: 0.1f read as a
    // double is about 1.5e-9 off 0.1 and would fail here.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.out[i], 1e-9) << c.id << " " << c.in[0] << " element " << i;
  }
}

TEST(SqueezeDesignerModel, WindowAndItemsAreRepairedWhenMistyped) {
  // Both parts have the wrong shape, two numbers where four belong and a string where an object
  // belongs. Reading must replace them instead of throwing.
  json record = {{"rect", {0.1, 0.2}}, {"design", {{"layout", "x"}}}};
  EXPECT_EQ(rectOf(record, "window"), (std::array<float, 4>{0.25f, 0, 0.75f, 0.75f}));
  // The read writes the default window back into the record. JSON numbers compare by value, so an
  // integer 0 equals a stored 0.0.
  EXPECT_EQ(record["rect"], json({0.25, 0, 0.75, 0.75}));
  EXPECT_TRUE(sq::designItems(record).empty());
  EXPECT_TRUE(record["design"]["layout"]["items"].is_array());
  // The 7 is a marker: for an unknown id designRect returns false and must leave its outputs as
  // they were.
  float x = 7;
  float y, w, h;
  EXPECT_FALSE(sq::designRect(record, "missing", x, y, w, h));
  EXPECT_EQ(x, 7);
}

TEST(SqueezeDesignerModel, DisplayNames) {
  // A text piece is called by its first line, or "Text" when that is empty. The box shows that a
  // given name is used, and a kind the designer does not know is called "Box".
  const struct {
    json item;
    const char* name;
  } cases[] = {{{{"kind", "text"}, {"text", "Hello\nWorld"}}, "Hello"},
               {{{"kind", "text"}, {"text", ""}}, "Text"},
               {{{"kind", "image"}}, "Picture"},
               {{{"kind", "box"}, {"name", "Band"}}, "Band"},
               {{{"kind", "video"}}, "Box"}};
  for (const auto& c : cases) EXPECT_EQ(sq::itemDisplayName(c.item), c.name) << c.item.dump();
}

// An edge is pulled over 0.004 but not over 0.006. In "left before middle" the rectangle's middle,
// 0.2 + 0.1 = 0.3, already lies exactly on piece m, yet the left edge is tried first and moves
// 0.003 to g at 0.203. In the "nw" case the opposite corner stays put: x drops by 0.002 and the
// width grows by 0.002, so the right edge remains at 0.252, although the window's left edge at
// 0.25 is near.
TEST(SqueezeDesignerModel, SnappingFollowsTheGuideOrder) {
  struct Case {
    const char* name;
    std::string selected;
    json items;
    float in[4];
    const char* mode;
    float out[4];
    // The guide lines expected in the state, x before y; empty when nothing snapped.
    std::vector<std::pair<char, float>> lines;
  };
  const Case cases[] = {
      {"left edge 0.004 from the frame", "a", json::array({piece("a", 0, 0, 0, 0)}), {0.004f, 0.3f, 0.1f, 0.1f}, "move",
       {0, 0.3f, 0.1f, 0.1f}, {{'x', 0}}},
      {"0.006 away stays", "a", json::array(), {0.006f, 0.3f, 0.1f, 0.1f}, "move", {0.006f, 0.3f, 0.1f, 0.1f}, {}},
      {"left before middle", "a", json::array({piece("g", 0.203, 0.9, 0.01, 0.01), piece("m", 0.3, 0.9, 0.002, 0.01)}),
       {0.2f, 0.3f, 0.2f, 0.1f}, "move", {0.203f, 0.3f, 0.2f, 0.1f}, {{'x', 0.203f}}},
      {"nw snaps left and top", "a", json::array(), {0.052f, 0.048f, 0.2f, 0.2f}, "nw",
       {0.05f, 0.05f, 0.202f, 0.198f}, {{'x', 0.05f}, {'y', 0.05f}}},
      {"hidden pieces are no guides", "a", json::array({piece("h", 0.3, 0.9, 0.1, 0.05, {{"hidden", true}})}),
       {0.302f, 0.3f, 0.05f, 0.05f}, "move", {0.302f, 0.3f, 0.05f, 0.05f}, {}},
      {"the selected window is no guide of itself", "window", json::array(), {0.252f, 0.3f, 0.3f, 0.3f}, "move",
       {0.252f, 0.3f, 0.3f, 0.3f}, {}},
  };
  for (const Case& c : cases) {
    // A new state for each case, so lines left by an earlier snap cannot be counted. The record's
    // window, with its left edge at 0.25, is a guide too unless it is the selected one.
    sq::DesignerState st;
    st.selectedId = c.selected;
    json record = {{"rect", {0.25, 0, 0.75, 0.75}}, {"design", {{"layout", {{"items", c.items}}}}}};
    float x = c.in[0], y = c.in[1], w = c.in[2], h = c.in[3];
    sq::snapDesignRect(st, record, x, y, w, h, c.mode);
    EXPECT_NEAR(x, c.out[0], 1e-5) << c.name;
    EXPECT_NEAR(y, c.out[1], 1e-5) << c.name;
    EXPECT_NEAR(w, c.out[2], 1e-5) << c.name;
    EXPECT_NEAR(h, c.out[3], 1e-5) << c.name;
    // This has to be an ASSERT, because the loop below indexes snapLines by the expected count and
    // would read past the end of a shorter list.
    ASSERT_EQ(st.snapLines.size(), c.lines.size()) << c.name;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(st.snapLines[i].axis, c.lines[i].first) << c.name;
      EXPECT_NEAR(st.snapLines[i].position, c.lines[i].second, 1e-6) << c.name;
    }
  }
}

TEST(SqueezeDesignerModel, IdsDifferInTheSameMillisecond) {
  sq::DesignerState st;
  const std::string a = sq::newItemId(st), b = sq::newItemId(st);
  EXPECT_NE(a, b);
  // rfind with position 0 can match only at the very start, so this tests the prefix.
  EXPECT_EQ(a.rfind("it", 0), 0u);
  // Two ids made back to back differ in their last digit, which counts up and wraps: after an id
  // ending in 9 comes one ending in 0.
  EXPECT_EQ(std::stoul(b.substr(b.size() - 1)) , (std::stoul(a.substr(a.size() - 1)) + 1) % 10);
}

TEST(SqueezeDesignerModel, CommitUndoRedoAndTheCap) {
  Rig rig;
  json& rec = rig.rec();
  sq::designItems(rec).push_back(piece("a", 0.1, 0.1, 0.2, 0.1));
  // Binding comes after the piece is added, so the baseline holds it at 0.1. The first undo then
  // returns there and not to an empty design.
  sq::bindDesigner(rig.st, rec, nullptr, nullptr);
  // An equal snapshot commits nothing and saves nothing.
  sq::commitDesignStep(rig.st, rig.page, rec);
  EXPECT_TRUE(rig.st.undoStack.empty());
  EXPECT_EQ(rig.saves, 0);
  sq::setDesignRect(rec, "a", 0.3f, 0.1f, 0.2f, 0.1f);
  sq::commitDesignStep(rig.st, rig.page, rec);
  // The commit before this one made the changed record the new baseline, so the second finds no
  // difference: one step and one save for the two calls.
  sq::commitDesignStep(rig.st, rig.page, rec);
  EXPECT_EQ(rig.st.undoStack.size(), 1u);
  EXPECT_EQ(rig.saves, 1);
  EXPECT_EQ(rig.st.designStatus, "All changes saved");
  EXPECT_TRUE(rec["designAt"].is_number_integer());
  sq::undoDesign(rig.st, rig.page, rec);
  EXPECT_NEAR(rectOf(rec, "a")[0], 0.1f, 1e-6);
  EXPECT_EQ(rig.st.redoStack.size(), 1u);
  // Right after the undo the restored step is the baseline: nothing to commit.
  sq::commitDesignStep(rig.st, rig.page, rec);
  EXPECT_EQ(rig.st.redoStack.size(), 1u);
  sq::redoDesign(rig.st, rig.page, rec);
  EXPECT_NEAR(rectOf(rec, "a")[0], 0.3f, 1e-6);
  // Goes back once more so that the redo stack holds a step. The different change that follows
  // must drop it, as redoing it would overwrite the new work.
  sq::undoDesign(rig.st, rig.page, rec);
  sq::setDesignRect(rec, "a", 0.5f, 0.1f, 0.2f, 0.1f);
  sq::commitDesignStep(rig.st, rig.page, rec);
  EXPECT_TRUE(rig.st.redoStack.empty());
  // The stack holds one step here, so 101 more make 102 and the cap of 100 drops the two oldest.
  // The positions are 0.001 apart, which survives the rounding to four decimals, so every commit
  // is a real change.
  for (int i = 0; i < 101; ++i) {
    sq::setDesignRect(rec, "a", 0.001f * static_cast<float>(i), 0.4f, 0.2f, 0.1f);
    sq::commitDesignStep(rig.st, rig.page, rec);
  }
  EXPECT_EQ(rig.st.undoStack.size(), 100u);
  int undos = 0;
  while (!rig.st.undoStack.empty()) {
    sq::undoDesign(rig.st, rig.page, rec);
    ++undos;
  }
  EXPECT_EQ(undos, 100);
  sq::undoDesign(rig.st, rig.page, rec);  // an empty stack does nothing
  // Each of the hundred undos moved one step to the redo stack, and the extra one on the empty
  // stack added none.
  EXPECT_EQ(rig.st.redoStack.size(), 100u);
}

TEST(SqueezeDesignerModel, SavedOnlyWhenSomethingSaves) {
  Rig rig;
  // With no callback there is nobody to save the setup. The commit must not call the empty
  // function, which would throw, and must not tell the operator that the changes are saved.
  rig.page.settingsChanged = nullptr;
  json& rec = rig.rec();
  sq::bindDesigner(rig.st, rec, nullptr, nullptr);
  sq::setDesignRect(rec, "window", 0.1f, 0.1f, 0.5f, 0.5f);
  sq::commitDesignStep(rig.st, rig.page, rec);
  EXPECT_NE(rig.st.designStatus, "All changes saved");
}

TEST(SqueezeDesignerModel, BindNormalisesBeforeTheBaselineAndReadsTheTestAids) {
  Rig rig;
  json& rec = rig.rec();
  // The first piece has an unknown kind, a string for x and no id; the second has a name with
  // bytes that are not UTF-8, and no id either.
  rec["design"] = {{"template", ""},
                   {"layout",
                    {{"items", json::array({{{"kind", "video"}, {"x", "wide"}, {"name", "Logo"}},
                                            {{"kind", "text"}, {"name", std::string("caf\xe9 \xff", 6)}}})}}}};
  // The pick counts pieces from 1, so "2" selects items[1], and "layers" opens panel tab 1.
  sq::bindDesigner(rig.st, rec, "2", "layers");
  json& items = sq::designItems(rec);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["kind"], "box");
  EXPECT_EQ(items[0]["x"], 0);
  EXPECT_FALSE(items[0]["id"].get<std::string>().empty());
  EXPECT_EQ(rig.st.selectedId, items[1]["id"]);
  EXPECT_EQ(rig.st.panelTab, 1);
  // The names that are no UTF-8 still make a snapshot, and the first undo cannot bring back the
  // design from before the normalising.
  sq::setDesignRect(rec, items[0]["id"].get<std::string>(), 0.5f, 0.5f, 0.1f, 0.1f);
  // nlohmann's dump throws on invalid UTF-8 unless told how to handle it, so a snapshot made with
  // the default settings would fail on the second piece's name.
  EXPECT_NO_THROW(sq::commitDesignStep(rig.st, rig.page, rec));
  sq::undoDesign(rig.st, rig.page, rec);
  // The pieces are fetched again, since the undo has put a stored design back and the reference
  // taken earlier may no longer hold.
  EXPECT_EQ(sq::designItems(rec)[0]["kind"], "box");
  EXPECT_TRUE(sq::designItems(rec)[0]["id"].is_string());

  // With two pieces "3" and "0" are out of range, "1x" is not wholly a number, and the long string
  // must not pass for "window" just because it begins with it.
  const struct {
    const char* pick;
    bool selects;
  } picks[] = {{"3", false}, {"0", false}, {"window", true}, {"1x", false}, {"window-and-more-than-15", false}};
  for (const auto& p : picks) {
    // A new state starts with nothing selected, so a selection can only come from the pick. No tab
    // is asked for, hence tab 0.
    sq::DesignerState st;
    sq::bindDesigner(st, rec, p.pick, nullptr);
    EXPECT_EQ(!st.selectedId.empty(), p.selects) << p.pick;
    EXPECT_EQ(st.panelTab, 0);
  }
}

namespace {

// Makes a picture of one colour: RGBA, four bytes a pixel, row after row with no padding, which is
// the layout paint and the ffmpeg call rely on.
std::vector<std::uint8_t> picture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  return px;
}

// Fills columns x0 up to but not including x1, and rows likewise, so 48 to 192 is 144 columns. It
// overwrites alpha instead of blending, which is how a see-through hole is cut. Nothing is
// clipped: the rectangle must lie inside the picture.
void paint(std::vector<std::uint8_t>& px, int w, int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g,
           std::uint8_t b, std::uint8_t a) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = a;
    }
}

}  // namespace

TEST(SqueezeDesignerVideoWindow, FindsTheLargestKeyedArea) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> px;
    int w, h;
    bool found;
    float rect[4];
  };
  // Each case keeps its own copy of the pixels, so a block can go on painting the same px without
  // changing the cases already added.
  std::vector<Case> cases;
  cases.push_back({"all see-through", picture(40, 20, 0, 0, 0, 0), 40, 20, true, {0, 0, 1, 1}});
  {
    auto px = picture(192, 108, 20, 20, 30, 255);
    // 48 of 192 columns gives x 0.25, the remaining 144 give width 0.75, and 81 of 108 rows give
    // height 0.75.
    paint(px, 192, 48, 0, 192, 81, 0, 255, 0, 255);
    cases.push_back({"green L window", px, 192, 108, true, {0.25f, 0, 0.75f, 0.75f}});
  }
  {
    auto px = picture(100, 100, 20, 20, 30, 255);
    paint(px, 100, 0, 0, 30, 30, 0, 200, 0, 255);    // 900 pixels, first in row order
    paint(px, 100, 50, 50, 80, 80, 0, 200, 0, 255);  // 900 pixels as well
    cases.push_back({"equal areas: the first wins", px, 100, 100, true, {0, 0, 0.3f, 0.3f}});
    // The extra row touches the bottom of the second square, making it one area of 930 pixels that
    // is 31 rows high, hence 0.31.
    paint(px, 100, 50, 80, 80, 81, 0, 200, 0, 255);  // now the second is larger
    cases.push_back({"the larger wins", px, 100, 100, true, {0.5f, 0.5f, 0.3f, 0.31f}});
  }
  {
    auto px = picture(100, 10, 20, 20, 30, 255);
    // The picture has 1000 pixels, so seven full columns are 70 of them, or 7 %, and eight are 80.
    // The limit lies between the two.
    paint(px, 100, 0, 0, 7, 10, 0, 200, 0, 255);
    cases.push_back({"7 % is too small", px, 100, 10, false, {}});
    paint(px, 100, 0, 0, 8, 10, 0, 200, 0, 255);
    cases.push_back({"8 % is enough", px, 100, 10, true, {0, 0, 0.08f, 1}});
  }
  {
    auto px = picture(20, 20, 20, 20, 30, 255);
    paint(px, 20, 0, 0, 20, 20, 0, 90, 0, 255);  // green exactly 90
    cases.push_back({"green 90 is not keyed", px, 20, 20, false, {}});
    // Green 100 is over the 90 that failed above, but only 20 above the red, so brightness alone
    // does not make a pixel keyed.
    paint(px, 20, 0, 0, 20, 20, 80, 100, 0, 255);  // olive
    cases.push_back({"olive is not keyed", px, 20, 20, false, {}});
    // Black can only count through its alpha, and 40 is still too opaque for that.
    paint(px, 20, 0, 0, 20, 20, 0, 0, 0, 40);
    cases.push_back({"alpha 40 is not keyed", px, 20, 20, false, {}});
  }
  {
    auto px = picture(10, 10, 20, 20, 30, 255);
    paint(px, 10, 0, 0, 5, 5, 0, 200, 0, 255);
    // If diagonal neighbours were joined, the two squares would be one area spanning the whole
    // picture. Kept apart they have 25 pixels each and the first wins.
    paint(px, 10, 5, 5, 10, 10, 0, 200, 0, 255);  // touches the first at a corner only
    cases.push_back({"corners do not connect", px, 10, 10, true, {0, 0, 0.5f, 0.5f}});
  }
  for (const Case& c : cases) {
    // 9 cannot be a real result, as those lie in 0 to 1. It shows that a failed search leaves the
    // caller's rectangle alone.
    float r[4] = {9, 9, 9, 9};
    EXPECT_EQ(sq::findVideoWindow(c.px.data(), c.w, c.h, r), c.found) << c.name;
    for (int i = 0; i < 4; ++i) {
      if (c.found) EXPECT_NEAR(r[i], c.rect[i], 1e-6) << c.name << " " << i;
      else EXPECT_EQ(r[i], 9) << c.name;
    }
  }
}

namespace {

// The process id in the directory name keeps test processes running at the same time out of each
// other's files. Creating a directory that already exists is no error, so this can be called for
// each file.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("sqd_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

// A PNG that keeps its alpha, made by ffmpeg from the raw pixels.
bool writeRgbaPng(const fs::path& file, const std::vector<std::uint8_t>& px, int w, int h) {
  const fs::path raw = file.string() + ".rgba";
  std::FILE* f = std::fopen(raw.c_str(), "wb");
  if (!f) return false;
  std::fwrite(px.data(), 1, px.size(), f);
  std::fclose(f);
  // Raw video has no header, so the size and pixel format must be given. The paths are quoted
  // because a case name such as "too small" holds a space, -y overwrites an old file without
  // asking, and the empty input keeps ffmpeg from reading the terminal.
  const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(w) + "x" +
                          std::to_string(h) + " -i '" + raw.string() + "' -frames:v 1 -pix_fmt rgba '" + file.string() +
                          "' </dev/null";
  // Success needs both a zero exit status and the file itself. The raw pixels are removed either
  // way.
  const bool ok = std::system(cmd.c_str()) == 0 && fs::exists(file);
  fs::remove(raw);
  return ok;
}

}  // namespace

TEST(SqueezeDesignerVideoWindow, UploadsMakeOnePictureAndFindTheHole) {
  // 1920 x 1080 pictures, their holes on the 10-pixel grid the 192-wide search sees: one with a green hole, one with a see-through hole, one with a hole too small.
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    std::uint8_t g, a;
    bool found;
  };
  // The green hole starts at 480 of 1920, so x is 0.25. The see-through one is black with alpha 0
  // and can be found by its alpha alone. The last covers 120000 of 2073600 pixels, about 5.8 %,
  // below the limit.
  const Case cases[] = {{"green", 480, 0, 1920, 810, 255, 255, true},
                        {"see-through", 100, 60, 1060, 600, 0, 0, true},
                        {"too small", 0, 0, 400, 300, 255, 255, false}};
  for (const Case& c : cases) {
    auto px = picture(1920, 1080, 30, 10, 60, 255);
    paint(px, 1920, c.x0, c.y0, c.x1, c.y1, 0, c.g, 0, c.a);
    const fs::path file = scratch(std::string(c.name) + ".png");
    ASSERT_TRUE(writeRgbaPng(file, px, 1920, 1080)) << c.name;
    Rig rig;
    json& rec = rig.rec();
    // Not the default window, so the "too small" case can tell a window left alone from one that
    // was reset.
    rec["rect"] = {0.1, 0.1, 0.5, 0.5};
    // A template name and two pieces, to show that the upload clears the one and replaces the
    // others.
    rec["design"] = {{"template", "l-left"}, {"layout", {{"items", json::array({piece("a", 0, 0, 1, 1), piece("b", 0, 0, 1, 1)})}}}};
    sq::bindDesigner(rig.st, rec, nullptr, nullptr);
    // The picked file arrives through the app's pages, and "for" says who asked for it.
    // "sqd:upload" makes the picture the whole design, while "sqd:pic:" plus an id fills one
    // piece.
    rig.app.pages.pickedImage = {{"for", "sqd:upload"}, {"path", file.string()}};
    EXPECT_TRUE(sq::takePickedPicture(rig.st, rig.page, rec));
    // The pick is used up, so a later call cannot take the same file twice.
    EXPECT_TRUE(rig.app.pages.pickedImage.is_null());
    json& items = sq::designItems(rec);
    ASSERT_EQ(items.size(), 1u) << c.name;
    EXPECT_EQ(items[0]["kind"], "image");
    EXPECT_EQ(items[0]["fit"], "stretch");
    EXPECT_EQ(items[0]["name"], "Your design");
    EXPECT_EQ(items[0]["path"], file.string());
    EXPECT_EQ(rec["design"]["template"], "");
    EXPECT_EQ(rig.st.selectedId, "window");
    // Replacing the pieces and moving the window together make one step, so a single undo takes
    // the upload back.
    EXPECT_EQ(rig.st.undoStack.size(), 1u);
    ASSERT_EQ(rig.app.notices.size(), 1u);
    const auto r = rectOf(rec, "window");
    if (c.found) {
      EXPECT_EQ(rig.app.notices[0].title, "Found the video window in your design.");
      EXPECT_EQ(rig.app.notices[0].level, 1);
      // One cell of the 192-wide search is about 0.005 of the width, so a result one cell off
      // would fail.
      EXPECT_NEAR(r[0], c.x0 / 1920.0f, 0.001f) << c.name;
      EXPECT_NEAR(r[1], c.y0 / 1080.0f, 0.001f) << c.name;
      EXPECT_NEAR(r[2], (c.x1 - c.x0) / 1920.0f, 0.001f) << c.name;
      EXPECT_NEAR(r[3], (c.y1 - c.y0) / 1080.0f, 0.001f) << c.name;
    } else {
      EXPECT_EQ(rig.app.notices[0].level, 2);
      EXPECT_EQ(r, (std::array<float, 4>{0.1f, 0.1f, 0.5f, 0.5f}));
    }
    fs::remove(file);
  }
  // A file that is no picture: the piece stays, a placeholder with its path, and the window stays.
  const fs::path junk = scratch("junk.png");
  { std::FILE* f = std::fopen(junk.c_str(), "wb"); std::fputs("not a picture", f); std::fclose(f); }
  Rig rig;
  json& rec = rig.rec();
  sq::bindDesigner(rig.st, rec, nullptr, nullptr);
  rig.app.pages.pickedImage = {{"for", "sqd:upload"}, {"path", junk.string()}};
  sq::takePickedPicture(rig.st, rig.page, rec);
  EXPECT_EQ(sq::designItems(rec).size(), 1u);
  // at() throws when there is no notice, so the test fails cleanly instead of reading an element
  // that is not there.
  EXPECT_EQ(rig.app.notices.at(0).level, 2);
  EXPECT_EQ(rectOf(rec, "window"), (std::array<float, 4>{0.25f, 0, 0.75f, 0.75f}));
  // Removes the whole scratch directory of this process, not just the junk file.
  fs::remove_all(junk.parent_path());
}

TEST(SqueezeDesignerPictures, PickedFilesForPiecesAndOtherPages) {
  Rig rig;
  json& rec = rig.rec();
  // Only p2 has a name, which decides below whether the file name is taken over.
  rec["design"] = {{"layout", {{"items", json::array({{{"id", "p1"}, {"kind", "image"}},
                                                       {{"id", "p2"}, {"kind", "image"}, {"name", "Sponsor"}}})}}}};
  sq::bindDesigner(rig.st, rec, nullptr, nullptr);
  const json other = {{"for", "sch:b1"}, {"path", "/x/video.mp4"}};
  rig.app.pages.pickedImage = other;
  // The tag belongs to another page, so the pick is refused and left in place for its owner.
  EXPECT_FALSE(sq::takePickedPicture(rig.st, rig.page, rec));
  EXPECT_EQ(rig.app.pages.pickedImage, other);
  const struct {
    const char* id;
    const char* name;
  } cases[] = {{"p1", "logo.png"}, {"p2", "Sponsor"}};
  for (const auto& c : cases) {
    // p1 gets the last part of the path, "logo.png", as its name; p2 keeps "Sponsor".
    rig.app.pages.pickedImage = {{"for", std::string("sqd:pic:") + c.id}, {"path", "/pics/logo.png"}};
    EXPECT_TRUE(sq::takePickedPicture(rig.st, rig.page, rec));
    json* item = sq::findDesignItem(rec, c.id);
    EXPECT_EQ((*item)["path"], "/pics/logo.png");
    EXPECT_EQ((*item)["name"], c.name);
  }
  // The piece was deleted while the picker was open. The tag is still the designer's, so the pick
  // must be consumed, or it would stay there with nobody to take it.
  rig.app.pages.pickedImage = {{"for", "sqd:pic:gone"}, {"path", "/pics/a.png"}};
  EXPECT_TRUE(sq::takePickedPicture(rig.st, rig.page, rec));
  EXPECT_TRUE(rig.app.pages.pickedImage.is_null());
}

TEST(SqueezeDesignerPictures, ReadyDesignsReplaceThePieces) {
  // The ready design's pieces have no ids and one has an unknown kind, so using it must go through
  // the same repair as binding.
  const json tpl = {{"id", "bar"}, {"name", "Bar"}, {"rect", {0.2, 0.1, 0.6, 0.6}},
                    {"items", json::array({{{"kind", "text"}, {"text", "Hi"}, {"x", 0.1}}, {{"kind", "oops"}}})}};
  struct Case {
    int piecesBefore;
    size_t notices;
  };
  // Replacing a single piece passes without a word; from two pieces on the operator is told, with
  // a hint that it can be undone.
  for (const Case c : {Case{1, 0}, Case{2, 1}}) {
    Rig rig;
    json& rec = rig.rec();
    for (int i = 0; i < c.piecesBefore; ++i) sq::designItems(rec).push_back(piece("old" + std::to_string(i), 0, 0, 0.1, 0.1));
    // Selects the first old piece, so the empty selection checked later shows that the replacement
    // cleared it.
    sq::bindDesigner(rig.st, rec, "1", nullptr);
    sq::useReadyDesign(rig.st, rig.page, rec, tpl);
    EXPECT_EQ(rec["design"]["template"], "bar");
    ASSERT_EQ(sq::designItems(rec).size(), 2u);
    EXPECT_EQ(sq::designItems(rec)[1]["kind"], "box");
    EXPECT_NE(sq::designItems(rec)[0]["id"], sq::designItems(rec)[1]["id"]);
    EXPECT_TRUE(rig.st.selectedId.empty());
    ASSERT_EQ(rig.app.notices.size(), c.notices);
    if (c.notices) {
      EXPECT_EQ(rig.app.notices[0].title, "\"Bar\" replaced the pieces of this squeezeback.");
      EXPECT_EQ(rig.app.notices[0].body, "You can undo it (Ctrl+Z).");
    }
    // One undo brings back both the old pieces and the window, which the ready design had moved to
    // 0.2, 0.1, 0.6, 0.6.
    sq::undoDesign(rig.st, rig.page, rec);
    EXPECT_EQ(sq::designItems(rec).size(), static_cast<size_t>(c.piecesBefore));
    EXPECT_EQ(rectOf(rec, "window"), (std::array<float, 4>{0.25f, 0, 0.75f, 0.75f}));
  }
}
