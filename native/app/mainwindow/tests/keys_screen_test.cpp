// Keys in the real program under a window manager: what is typed at an open menu or in a page stays
// there, and Escape closes the innermost thing open (a menu, a colour picker) before the page. The file
// picker drawn for a page (no dialog program installed) is drawn in the page's own window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window/tests/program_screen.h"
#include "sys/process.h"

using namespace std::chrono_literals;
using tavonel::testing::Shot;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class KeysScreen : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "openbox", "xdotool", "xwininfo"}; }

  // Red on Program, blue on Preview, lime third; past the first run with the tours off.
  fs::path show() {
    pastFirstRun({{"tours", {{"off", true}}}});
    return colourShow({"red", "blue", "lime"});
  }
  json session(const json::json_pointer& at) {
    std::ifstream in(dir / "data" / "settings.json");
    const json s = json::parse(in, nullptr, false);
    return !s.is_discarded() && s.contains(at) ? s[at] : json();
  }
  void nothingOnAir(const char* what) {
    EXPECT_EQ(session("/previewIndex"_json_pointer), 1) << what << "\n" << log();
    EXPECT_EQ(session("/programIndex"_json_pointer), 0) << what;
    EXPECT_EQ(count("[info] shortcut: "), 0u) << what;
  }
  void xdo(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "xdotool");
    run(argv);
  }
  // A click at (x, y) of the window titled as `title` (its client area), which then has the keyboard.
  void clickIn(const std::string& title, int ox, int oy, int x, int y) {
    ProgramScreen::click(ox + x, oy + y);
    const std::string wanted = firstLine(run({"xdotool", "search", "--onlyvisible", "--name", title}));
    waitUntil([&] { return !wanted.empty() && firstLine(run({"xdotool", "getwindowfocus"})) == wanted; }, 10s);
  }
  static std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }
  void key(const std::string& name) { xdo({"key", "--delay", "60", name, "sleep", "0.4"}); }
  bool shown(const std::string& title) {
    return !run({"xdotool", "search", "--onlyvisible", "--name", title}).empty();
  }
  // How many pixels of the region, relative to (ox, oy), satisfy `pred`, on a fresh screenshot.
  template <typename Pred>
  int pixels(int ox, int oy, int x0, int y0, int x1, int y1, const Pred& pred) {
    Shot shot;
    return screenshot(shot) ? shot.countIf(pred, ox + x0, oy + y0, ox + x1, oy + y1) : -1;
  }
  // With TAVONEL_KEEP_SHOTS set, the screen as it is now, kept to look at.
  void keepAs(const std::string& what) {
    Shot shot;
    if (std::getenv("TAVONEL_KEEP_SHOTS") && screenshot(shot)) keep("keys " + what + ".png");
  }
};

bool red(int r, int g, int b) { return r > 180 && g < 70 && b < 70; }
bool green(int r, int g, int b) { return g > 180 && r < 90 && b < 90; }
// The text of a menu row: light on the dark menu.
bool light(int r, int g, int b) { return std::min({r, g, b}) > 150; }

}  // namespace

// In a page: Enter ends the text field and Space after it is the page's, not a take. A colour picker
// closes with Escape and keeps the colour chosen in it, the page staying open; the next Escape closes
// the page.
TEST_F(KeysScreen, APageKeepsItsKeysAndEscapeClosesItsColourPickerFirst) {
  ASSERT_TRUE(xvfb.manager) << "no window manager on the display";
  ASSERT_TRUE(startProgram(show(), {{"TAVONEL_OPEN_WINDOW", "add-input:gen"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  const std::string page = "^Add Input";
  int ox = 0, oy = 0;
  ASSERT_TRUE(windowOrigin(ox, oy, page)) << "no Add Input window\n" << log();
  ASSERT_TRUE(waitUntil([&] { return session("/previewIndex"_json_pointer) == 1; }, 30s)) << log();

  // The generator's Text field: words, Enter, then Space.
  clickIn(page, ox, oy, 847, 338);
  xdo({"type", "--delay", "40", "--", "Doors open"});
  key("Return");
  key("space");
  keepAs("page text");
  nothingOnAir("Enter and Space in a page");

  // Background's swatch opens the picker (its hue bar, with its green, beside the square); the
  // square's top right corner chooses a red.
  const auto pickerShown = [&] { return pixels(ox, oy, 995, 230, 1020, 460, green) > 20; };
  ASSERT_TRUE(waitUntil([&] {
    clickIn(page, ox, oy, 976, 225);
    return waitUntil(pickerShown, 10s);
  }, 60s)) << "the colour picker\n" << log();
  clickIn(page, ox, oy, 971, 242);
  const auto swatchRed = [&] { return pixels(ox, oy, 956, 210, 996, 240, red) > 100; };
  EXPECT_TRUE(waitUntil(swatchRed, 30s)) << "the swatch shows the red chosen";
  key("Escape");
  EXPECT_TRUE(waitUntil([&] { return !pickerShown(); }, 30s)) << "Escape closed the picker";
  keepAs("page colour");
  EXPECT_TRUE(shown(page)) << "Escape in the picker left the page open\n" << log();
  EXPECT_TRUE(swatchRed()) << "the colour stays";
  key("Escape");
  EXPECT_TRUE(waitUntil([&] { return !shown(page); }, 30s)) << "the next Escape closed the page";
  nothingOnAir("the page's keys");
  EXPECT_FALSE(program->poll()) << log();
}

// Without zenity or kdialog the file picker is drawn in the window that asked for it: the page's own,
// which stays in front of the main window while the picker is open; Escape there answers it.
TEST_F(KeysScreen, TheFilePickerOpensInThePageThatAskedForItWhichStaysInFront) {
  ASSERT_TRUE(xvfb.manager) << "no window manager on the display";
  for (const char* dialog : {"zenity", "kdialog"})
    if (!sys::findProgram(dialog).empty()) GTEST_SKIP() << dialog << " answers for the in-window picker here";
  ASSERT_TRUE(startProgram(show(), {{"TAVONEL_OPEN_WINDOW", "add-input:file"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  const std::string page = "^Add Input";
  int ox = 0, oy = 0;
  ASSERT_TRUE(windowOrigin(ox, oy, page)) << "no Add Input window\n" << log();
  // The picker's frame: the interface's darkest colour, which the page itself barely has.
  const auto darkest = [&] { return pixels(ox, oy, 0, 0, 1000, 650, [](int r, int g, int b) {
                                  return r == 0x0d && g == 0x11 && b == 0x16; }); };
  const int before = darkest();
  // "Choose a file…" in the middle of the media file's drop zone.
  ASSERT_TRUE(waitUntil([&] {
    clickIn(page, ox, oy, 633, 172);
    return waitUntil([&] { return darkest() > before + 15000; }, 10s);
  }, 60s)) << "no picker in the page\n" << log();
  keepAs("file picker");
  EXPECT_TRUE(shown(page)) << "the page stays on screen with its picker\n" << log();
  xdo({"windowactivate", "--sync", firstLine(run({"xdotool", "search", "--onlyvisible", "--name", page}))});
  key("Escape");
  EXPECT_TRUE(waitUntil([&] { return darkest() < before + 5000; }, 30s)) << "Escape answered the picker\n" << log();
  EXPECT_TRUE(shown(page)) << log();
  EXPECT_FALSE(program->poll()) << log();
}

// While the main window's File menu is open, a digit and Space typed at it change nothing on air;
// Escape closes the menu, and the next digit puts its input on Preview.
TEST_F(KeysScreen, AnOpenMenuOfTheMainWindowKeepsItsKeysUntilEscapeClosesIt) {
  ASSERT_TRUE(xvfb.manager) << "no window manager on the display";
  ASSERT_TRUE(startProgram(show()));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  int ox = 0, oy = 0;
  ASSERT_TRUE(windowOrigin(ox, oy)) << log();
  ASSERT_TRUE(waitUntil([&] { return session("/previewIndex"_json_pointer) == 1; }, 30s)) << log();
  // The menu's rows, under the File button at the top left.
  const auto menuShown = [&] { return pixels(ox, oy, 180, 40, 420, 300, light) > 300; };
  ASSERT_FALSE(menuShown());
  ASSERT_TRUE(waitUntil([&] {
    clickIn(tavonel::testing::kMainWindowTitle, ox, oy, 202, 18);
    return waitUntil(menuShown, 10s);
  }, 60s)) << "the File menu\n" << log();
  keepAs("file menu");
  key("3");
  key("space");
  nothingOnAir("keys typed at the open menu");
  EXPECT_TRUE(menuShown()) << "the menu is still open";
  key("Escape");
  EXPECT_TRUE(waitUntil([&] { return !menuShown(); }, 30s)) << "Escape closed the menu";
  key("3");
  EXPECT_TRUE(waitUntil([&] { return session("/previewIndex"_json_pointer) == 2; }, 30s)) << "3 puts lime on Preview\n"
                                                                                        << log();
  EXPECT_FALSE(program->poll()) << log();
}
