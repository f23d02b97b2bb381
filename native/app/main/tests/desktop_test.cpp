// The real program under a window manager (openbox, as on a desktop): whatever the window manager does
// to the main window (place it, resize it, maximise, minimise and restore it, make it fullscreen, move
// it), the program goes on running and draws its whole interface at the window's new size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/main/tests/desktop_window.h"
#include "app/session/project.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class Desktop : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "openbox"}; }

  WindowBox box() { return windowBox(xvfb.display, "Tavonel"); }

  // Whether the screen shows the interface drawn over the whole client area of the window, in its
  // place: the top bar (with its texts) at the window's top edge and the status bar (with its texts) at
  // its bottom edge, across the whole width without a pixel of the server's black background.
  bool drawnAcross(const WindowBox& b, std::string& why) {
    Shot shot;
    if (!screenshot(shot)) return why = "no screenshot", false;
    const auto unpainted = [](int r, int g, int bl) { return r <= 2 && g <= 2 && bl <= 2; };
    // A part the program has not drawn at the new size is the server's black or the white the window
    // manager fills it with; no text of the bars makes a run that long in a row.
    const auto longestBlank = [&](int y) {
      int longest = 0, run = 0;
      for (int x = std::max(b.x, 0); x < std::min(b.x + b.width, shot.w) && y >= 0 && y < shot.h; ++x) {
        const uint8_t* p = shot.at(x, y);
        const bool blank = std::max({p[0], p[1], p[2]}) <= 2 || std::min({p[0], p[1], p[2]}) >= 250;
        longest = std::max(longest, run = blank ? run + 1 : 0);
      }
      return longest;
    };
    const int blankTop = longestBlank(b.y + 4), blankBottom = longestBlank(b.y + b.height - 4);
    const auto light = [](int r, int g, int bl) { return std::min({r, g, bl}) > 150; };
    const int x0 = b.x + 2, x1 = b.x + b.width - 2;
    const int topBlack = shot.countIf(unpainted, x0, b.y + 2, x1, b.y + 30);
    const int bottomBlack = shot.countIf(unpainted, x0, b.y + b.height - 22, x1, b.y + b.height - 4);
    const int topText = shot.countIf(light, x0, b.y, x1, b.y + 36);
    const int bottomText = shot.countIf(light, x0, b.y + b.height - 26, x1, b.y + b.height);
    // Go Live (--live darkened a quarter) at the bottom-right corner: the layout of the window's size, not
    // the last one's picture cut or stretched to it.
    const int goLive = shot.count(0x247b51, b.x + b.width - 186, b.y + b.height - 73, b.x + b.width - 10,
                                  b.y + b.height - 31);
    why = "Go Live " + std::to_string(goLive) + " pixels in the corner, unpainted " + std::to_string(topBlack) + " in the top bar and " + std::to_string(bottomBlack) +
          " in the status bar, text pixels " + std::to_string(topText) + " and " + std::to_string(bottomText) + " in " +
          std::to_string(b.width) + "x" + std::to_string(b.height) + " at " + std::to_string(b.x) + "," +
          std::to_string(b.y) + ", blank runs " + std::to_string(blankTop) + " and " + std::to_string(blankBottom) +
          " pixels long";
    return topBlack < b.width / 50 && bottomBlack < b.width / 50 && topText > 30 && bottomText > 30 && blankTop < 40 &&
           blankBottom < 40 && goLive > 150 * 30;
  }

  // Waits until the window has the box `fits` asks for and the interface is drawn across it.
  ::testing::AssertionResult drawsWhen(const char* what, const std::function<bool(const WindowBox&)>& fits) {
    std::string why = "the window never had that size";
    const bool ok = waitUntil([&] {
      const WindowBox b = box();
      return b.mapped && fits(b) && drawnAcross(b, why);
    }, 60s);
    // TAVONEL_KEEP_SHOTS names a folder that keeps the last screenshot of each step, to look at.
    if (const char* keep = std::getenv("TAVONEL_KEEP_SHOTS")) {
      keepShot(std::filesystem::path(keep) / ("desktop " + std::string(what) + ".png"));
    }
    if (program->poll()) return ::testing::AssertionFailure() << what << ": the program ended\n" << log();
    if (!ok) return ::testing::AssertionFailure() << what << ": " << why << "\n" << log();
    return ::testing::AssertionSuccess();
  }
};

}  // namespace

TEST_F(Desktop, TheWindowDrawsThroughEveryChangeTheWindowManagerMakes) {
  ASSERT_TRUE(xvfb.manager) << "no window manager on the display";
  pastFirstRun();
  // The splash's fade to the window is part of what a window manager sees.
  ASSERT_TRUE(startProgram({}, {{"TAVONEL_SPLASH_CUT", "0"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  const auto any = [](const WindowBox& b) { return b.found(); };
  ASSERT_TRUE(drawsWhen("as placed", any));

  // The program shows its window maximised: it is made a window of its own size first, the way a user
  // does before dragging its edges.
  ASSERT_TRUE(setWindowState(xvfb.display, "Tavonel", "maximized", false));
  ASSERT_TRUE(moveResizeWindow(xvfb.display, "Tavonel", 40, 30, 1760, 990));
  const auto restored = [](const WindowBox& b) { return b.width == 1760 && b.height == 990; };
  EXPECT_TRUE(drawsWhen("resized to 1760 x 990", restored));

  ASSERT_TRUE(setWindowState(xvfb.display, "Tavonel", "maximized", true));
  // The test desktop's work area leaves room for panels at the right and the bottom.
  EXPECT_TRUE(drawsWhen("maximised", [](const WindowBox& b) { return b.width == 1600 && b.height == 900; }));
  ASSERT_TRUE(setWindowState(xvfb.display, "Tavonel", "maximized", false));
  EXPECT_TRUE(drawsWhen("restored", restored));

  ASSERT_TRUE(moveResizeWindow(xvfb.display, "Tavonel", 120, 70, 1760, 990));
  EXPECT_TRUE(drawsWhen("moved", [](const WindowBox& b) {
    return b.width == 1760 && std::abs(b.x - 120) <= 8 && std::abs(b.y - 70) <= 40;
  }));

  ASSERT_TRUE(minimiseWindow(xvfb.display, "Tavonel"));
  EXPECT_TRUE(waitUntil([&] { return !box().mapped; }, 30s)) << "minimised";
  ASSERT_TRUE(activateWindow(xvfb.display, "Tavonel"));
  EXPECT_TRUE(drawsWhen("restored from the task bar", restored));

  ASSERT_TRUE(setWindowState(xvfb.display, "Tavonel", "fullscreen", true));
  EXPECT_TRUE(drawsWhen("fullscreen", [](const WindowBox& b) { return b.width == 1920 && b.height == 1080; }));
  ASSERT_TRUE(setWindowState(xvfb.display, "Tavonel", "fullscreen", false));
  EXPECT_TRUE(drawsWhen("out of fullscreen", restored));

  EXPECT_FALSE(program->poll()) << log();
}

namespace {

class DesktopKeys : public Desktop {
 protected:
  static constexpr const char* kInputSettings = "^Input settings";
  std::vector<std::string> needs() const override { return {"import", "openbox", "xdotool"}; }

  // Red on Program, blue on Preview and lime, in a show opened past the first run with the tours off.
  fs::path keysShow() {
    pastFirstRun({{"tours", {{"off", true}}}});
    return colourShow({"red", "blue", "lime"});
  }
  // Preview and Program as the show opened, and no shortcut taken: keys typed for `what` stayed in it.
  void nothingOnAir(const char* what) {
    EXPECT_EQ(session("/previewIndex"_json_pointer), 1) << what << "\n" << log();
    EXPECT_EQ(session("/programIndex"_json_pointer), 0) << what;
    EXPECT_EQ(shortcuts(), 0u) << what << "\n" << log();
  }

  json settingsFile() {
    std::ifstream in(dir / "data" / "settings.json");
    const json j = json::parse(in, nullptr, false);
    return j.is_discarded() ? json::object() : j;
  }
  // A member of the working session the program keeps on disk (within half a second of a change).
  json session(const json::json_pointer& at) {
    const json s = settingsFile();
    return s.contains(at) ? s[at] : json();
  }
  bool sessionHas(const json::json_pointer& at, const json& want) {
    return waitUntil([&] { return session(at) == want; }, 20s);
  }
  void xdo(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "xdotool");
    run(argv);
  }
  // The pointer comes to rest before the button goes down, and the button is held for a moment, as a
  // hand clicks: a busy machine draws few frames.
  void click(int x, int y) {
    xdo({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1", "sleep", "0.2", "mouseup",
         "1", "sleep", "0.4"});
  }
  // A click in the window titled as `title` (xdotool's pattern), which then has the keyboard: the
  // window manager gives it to the window clicked, and what is typed next goes where the keyboard is
  // by then, which on a busy machine may still be the window before.
  void clickIn(const std::string& title, int x, int y) {
    click(x, y);
    const std::string wanted = firstLine(xvfb.clientOutput({"xdotool", "search", "--onlyvisible", "--name", title}));
    waitUntil([&] { return !wanted.empty() && firstLine(xvfb.clientOutput({"xdotool", "getwindowfocus"})) == wanted; }, 10s);
  }
  static std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }
  void type(const std::string& text) { xdo({"type", "--delay", "40", "--", text}); }
  void key(const std::string& name) { xdo({"key", "--delay", "60", name, "sleep", "0.4"}); }
  // With TAVONEL_KEEP_SHOTS set, the screen as it is now, kept to look at.
  void keep(const std::string& what) {
    const char* folder = std::getenv("TAVONEL_KEEP_SHOTS");
    Shot shot;
    if (!folder || !screenshot(shot)) return;
    keepShot(fs::path(folder) / ("keys " + what + ".png"));
  }
  size_t shortcuts() { return count("[info] shortcut: "); }
  // The Input Settings window's top-left corner on the screen: its chosen row's accent bar, 8 and 10
  // pixels in.
  static bool inputSettingsIn(const Shot& shot, int& x, int& y) {
    for (int bx = 8; bx + 4 < 600; ++bx)
      for (int by = 10; by + 36 < 400; ++by)
        if (shot.is(bx, by, 0x13a58b, 4) && shot.is(bx + 1, by + 35, 0x13a58b, 4) && shot.is(bx + 3, by + 18, 0x222a35, 4) &&
            !shot.is(bx, by - 1, 0x13a58b, 4)) {
          x = bx - 8, y = by - 10;
          return true;
        }
    return false;
  }
  bool inputSettingsAt(int& x, int& y) {
    return waitUntil([&] {
      Shot shot;
      return screenshot(shot) && inputSettingsIn(shot, x, y);
    }, 60s);
  }
  // Whether the switcher's transition length shows the ring of a field that has the keyboard (its left
  // edge in the accent colour) in the maximised window.
  bool lengthShowsFocus() {
    Shot shot;
    return screenshot(shot) && shot.count(0x13a58b, 725, 160, 726, 184, 4) > 20;
  }
};

}  // namespace

// Digits, Space, Enter and words typed into the fields the operator types into (a text field, the scrub
// fields' typed values, the transition length) stay in the fields: Preview, Program and takes do not
// change, and the key typed right after a click is the clicked field's. A field left with Escape or a
// click elsewhere gives the keyboard back: Space takes again.
TEST_F(DesktopKeys, KeysTypedIntoFieldsNeverActOnAirAndSpaceTakesOnceTheFieldIsLeft) {
  ASSERT_TRUE(xvfb.manager) << "no window manager on the display";
  const fs::path show = keysShow();
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_OPEN_WINDOW", "input-settings:1"}, {"TAVONEL_IS_TAB", "general:source"},
                                  {"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  int x = 0, y = 0;
  ASSERT_TRUE(inputSettingsAt(x, y)) << "no Input Settings window on screen\n" << log();
  ASSERT_TRUE(sessionHas("/previewIndex"_json_pointer, 1)) << log();

  // A text field: the input's name, with words, spaces and digits, ended with Enter.
  clickIn(kInputSettings, x + 780, y + 563);
  type(" cam 2 and 3 ");
  key("Return");
  EXPECT_TRUE(sessionHas("/inputs/0/name"_json_pointer, "red cam 2 and 3")) << log();
  nothingOnAir("the name field");

  // A scrub field's typed value: Sat, "-100" and Enter.
  // The Colour Correction section, once its row shows chosen (the accent bar three rows down).
  ASSERT_TRUE(waitUntil([&] {
    click(x + 101, y + 141);
    Shot shot;
    return screenshot(shot) && shot.is(x + 8, y + 143, 0x13a58b, 4);
  }, 60s)) << "the Colour Correction section\n" << log();
  clickIn(kInputSettings, x + 874, y + 743);
  type("-100");
  key("Return");
  EXPECT_TRUE(sessionHas("/inputs/0/look/cc/sat"_json_pointer, -100)) << log();
  nothingOnAir("the Sat field");

  // A key typed the moment another field is clicked lands in the new field.
  clickIn(kInputSettings, x + 874, y + 743);
  type("5");
  xdo({"mousemove", std::to_string(x + 1035), std::to_string(y + 743), "click", "1", "type", "7"});
  key("Return");
  EXPECT_TRUE(sessionHas("/inputs/0/look/cc/hue"_json_pointer, 7)) << log();
  EXPECT_EQ(session("/inputs/0/look/cc/sat"_json_pointer), 5) << log();
  nothingOnAir("one field after another");
  keep("fields of input settings");

  // The transition length (a number field on the switcher itself), with Space and words before Enter.
  // Clicked, it shows that it has the keyboard.
  ASSERT_TRUE(closeWindow(xvfb.display, "Input settings"));  // the window's close button
  ASSERT_TRUE(waitUntil([&] {
    Shot shot;
    int sx = 0, sy = 0;
    return screenshot(shot) && !inputSettingsIn(shot, sx, sy);
  }, 60s)) << "the Input Settings window closed\n" << log();
  EXPECT_FALSE(lengthShowsFocus());
  clickIn(tavonel::testing::kMainWindowTitle, 790, 171);
  ASSERT_TRUE(waitUntil([&] { return lengthShowsFocus(); }, 30s)) << "the transition length's focus ring\n" << log();
  type("750 and a few words");
  keep("transition length");
  key("Return");
  EXPECT_TRUE(sessionHas("/switcher/fxMs"_json_pointer, 750)) << log();
  nothingOnAir("the transition length");

  // Left with Escape, or by a click elsewhere, the field shows it has the keyboard no more and gives it
  // back: Space takes.
  EXPECT_TRUE(waitUntil([&] { return !lengthShowsFocus(); }, 30s)) << "Enter left the field";
  click(790, 171);
  ASSERT_TRUE(waitUntil([&] { return lengthShowsFocus(); }, 30s)) << log();
  type("900");
  key("Escape");
  EXPECT_TRUE(waitUntil([&] { return !lengthShowsFocus(); }, 30s)) << "Escape left the field";
  key("space");
  EXPECT_TRUE(waitUntil([&] { return shortcuts() == 1; }, 20s)) << log();
  EXPECT_TRUE(sessionHas("/programIndex"_json_pointer, 1)) << "the take brought blue to Program\n" << log();
  click(790, 171);
  ASSERT_TRUE(waitUntil([&] { return lengthShowsFocus(); }, 30s)) << log();
  type("900");
  click(300, 575);  // the inputs row's hint, no control
  EXPECT_TRUE(waitUntil([&] { return !lengthShowsFocus(); }, 30s)) << "a click elsewhere left the field";
  key("space");
  EXPECT_TRUE(waitUntil([&] { return shortcuts() == 2; }, 20s)) << log();
  EXPECT_EQ(shortcuts(), 2u) << log();
  EXPECT_FALSE(program->poll()) << log();
}

// The graphics editor's fields keep what is typed into them too: the item's name, a slider's value typed
// after Ctrl+click, and the colour picker's hex value, with digits, spaces, words and Enter among them
// (the spaces the number fields filter out included). The stage shows each value; Preview, Program and
// takes do not change. Once no field has the keyboard, Space takes.
TEST_F(DesktopKeys, KeysTypedIntoTheGraphicsEditorsFieldsNeverActOnAir) {
  ASSERT_TRUE(xvfb.manager) << "no window manager on the display";
  const fs::path show = keysShow();
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_OPEN_WINDOW", "graphics"}, {"TAVONEL_GFX_TAB", "library"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  ASSERT_TRUE(sessionHas("/previewIndex"_json_pointer, 1)) << log();

  // The Rectangle card, the library's first teal, and the properties column's line down the page: the
  // properties' fields are found from where the line begins.
  constexpr uint32_t kTeal = 0x14b8a6, kRed = 0xe11d48, kLine = 0x293442;
  Shot shot;
  Shot::Box card;
  ASSERT_TRUE(waitUntil([&] {
    if (!screenshot(shot)) return false;
    card = shot.find(kTeal, 0, 0, shot.w / 2, shot.h * 2 / 3, 10);
    return card.n > 50;
  }, 90s)) << "no library cards on screen\n" << log();
  card = shot.find(kTeal, card.x0, card.y0, card.x0 + 130, card.y0 + 60, 10);
  int column = -1;
  for (int x = card.x0 + 320; x < shot.w && column < 0; ++x)
    if (shot.count(kLine, x, 0, x + 1, shot.h, 3) > shot.h / 2) column = x;
  ASSERT_GT(column, 0) << "the properties column's line";
  const int top = shot.find(kLine, column, 0, column + 1, shot.h, 3).y0;
  const auto onStage = [&](uint32_t rgb) { return shot.count(rgb, card.x0 + 320, 0, column, shot.h, 12); };

  // Clicked, the card adds a rectangle (40 % of the stage wide) and shows its properties. It is clicked
  // again only when the stage still shows no rectangle long after: the renderer's picture of the stage
  // comes late on a busy machine, and a second item would move every field below the layers list.
  bool added = false;
  for (int tries = 0; tries < 3 && !added; ++tries) {
    click((card.x0 + card.x1) / 2, (card.y0 + card.y1) / 2);
    added = waitUntil([&] { return screenshot(shot) && onStage(kTeal) > 20000; }, 40s);
  }
  ASSERT_TRUE(added) << "the rectangle on the stage\n" << log();
  const int wide = onStage(kTeal);

  // The item's name: words, spaces and digits, ended with Enter. The next click waits until the name
  // in the layers list has stopped changing: a busy machine handles typed keys later than the display
  // knows where the pointer is.
  clickIn("^Graphics", column + 165, top + 362);
  type(" cam 2 and 3 ");
  key("Return");
  Shot before;
  ASSERT_TRUE(waitUntil([&] {
    if (!screenshot(shot)) return false;
    const bool same = differing(shot, before, column + 100, top + 92, column + 300, top + 117) == 0;
    before = shot;
    return same && shot.countIf([](int r, int g, int b) { return std::min({r, g, b}) > 150; }, column + 100, top + 92,
                                column + 300, top + 117) > 200;
  }, 60s)) << "the new name in the layers list\n" << log();
  keep("graphics name");
  nothingOnAir("the item's name");

  // Width, typed after Ctrl+click: "1 0" is 10 %, the space filtered out.
  xdo({"mousemove", std::to_string(column + 150), std::to_string(top + 645), "sleep", "0.3", "keydown", "ctrl", "sleep",
       "0.2", "mousedown", "1", "sleep", "0.25", "mouseup", "1", "sleep", "0.2", "keyup", "ctrl", "sleep", "0.4"});
  type("1 0");
  key("Return");
  EXPECT_TRUE(waitUntil([&] { return screenshot(shot) && onStage(kTeal) > 2000 && onStage(kTeal) < wide / 3; }, 60s))
      << "the rectangle a quarter as wide: " << onStage(kTeal) << " of " << wide << " pixels\n" << log();
  nothingOnAir("the width typed");
  keep("graphics width");

  // The colour picker's hex value, all of it chosen and typed over, with a space in it.
  ASSERT_TRUE(waitUntil([&] {
    click(column + 262, top + 575);
    // The picker's hue bar, red at its top.
    return screenshot(shot) && shot.count(0xff0400, column + 405, top + 260, column + 425, top + 264, 8) > 20;
  }, 60s)) << "the colour picker\n" << log();
  clickIn("^Graphics", column + 230, top + 545);
  key("ctrl+a");
  type("e1 1d48");
  key("Return");
  EXPECT_TRUE(waitUntil([&] { return screenshot(shot) && onStage(kRed) > 2000 && onStage(kTeal) < 500; }, 60s))
      << "the rectangle in the colour typed\n" << log();
  keep("graphics colour");
  nothingOnAir("the colour typed");

  // Escape closes the picker alone, the editor staying open (were the picker still open, the next
  // Escape would close it instead of the editor); the next Escape closes the editor, and a click where
  // its page was gives the main window the keyboard.
  const auto editorShown = [&] {
    return !xvfb.clientOutput({"xdotool", "search", "--onlyvisible", "--name", "^Graphics"}).empty();
  };
  key("Escape");
  EXPECT_TRUE(editorShown()) << "the editor stays open\n" << log();
  key("Escape");
  EXPECT_TRUE(waitUntil([&] { return !editorShown(); }, 30s)) << "the next Escape closed the editor";
  click(column - 372, top + 654);
  key("space");
  EXPECT_TRUE(waitUntil([&] { return shortcuts() == 1; }, 20s)) << log();
  EXPECT_TRUE(sessionHas("/programIndex"_json_pointer, 1)) << "the take brought blue to Program\n" << log();
  EXPECT_FALSE(program->poll()) << log();
}
