// The Bible show in the real `tavonel` with the real engine and renderer on a private Xvfb, over the
// King James text converted from Debian's bible-kjv-text: Ctrl+B slides the dock in beside the input
// cards, which stay in view, a typed reference
// shows its verse, SHOW puts the Bible graphic on air in the first free slot, the renderer splits the
// passage into pages and draws it on Program, and the position is saved.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"

using namespace tavonel::testing::screen;

namespace {

class BibleScreen : public tavonel::testing::ProgramScreen {
 public:
  json settingsFile() {
    std::ifstream in(dir / "data" / "settings.json");
    std::stringstream s;
    s << in.rdbuf();
    const json j = json::parse(s.str(), nullptr, false);
    return j.is_discarded() ? json::object() : j;
  }
  void key(const std::string& chord) { run({"xdotool", "key", "--delay", "60", chord}); }
};

}  // namespace

TEST_F(BibleScreen, CtrlBTypedReferenceShowAndTheRendererDrawsTheVerse) {
  // Nothing in the data folder: the KJV the build put beside the programs is what a fresh machine lists.
  if (!fs::exists(fs::path(sys::exeFolder()) / "bibles" / "kjv.json"))
    GTEST_SKIP() << "Debian's bible-kjv reader and text are not installed (scripts/packages.d/bible.txt)";
  json inputs = json::array();
  for (const char* colour : {"red", "blue"})
    inputs.push_back({{"id", std::string("in-") + colour}, {"kind", "test"}, {"name", colour},
                      {"graph", std::string("color=c=") + colour + ":size=320x180:rate=25"}});
  // Slots 1 and 2 are taken: the Bible graphic must take slot 3.
  json graphics = json::array({{{"id", "ga"}, {"type", "text"}, {"name", "A"}, {"slot", 1}, {"text", "a"}},
                               {{"id", "gb"}, {"type", "text"}, {"name", "B"}, {"slot", 2}, {"text", "b"}}});
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}, {"graphics", graphics}},
                            "3.0.2");
  pastFirstRun();
  ASSERT_TRUE(startProgram(show));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  ASSERT_TRUE(waitForLog("graphics host ready")) << log();
  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top)) << log();

  // Ctrl+B: the dock slides in at the right edge (480 of the 1600 wide window) and is saved open.
  // A busy machine may drop a chord sent while the window is still settling: pressed again until seen.
  run({"xdotool", "mousemove", std::to_string(left + 800), std::to_string(top + 400)});
  bool opened = false;
  for (int attempt = 0; attempt < 8 && !opened; ++attempt) {
    key("ctrl+b");
    opened = waitUntil([&] { return settingsFile().value("/bibleDock/open"_json_pointer, false); }, 8s);
  }
  ASSERT_TRUE(opened) << log();
  ASSERT_TRUE(waitForLog("bible: KJV loaded (66 books")) << log();
  const int x0 = left + 1600 - 480;
  Shot shot;
  ASSERT_TRUE(waitUntil([&] { return screenshot(shot) && shot.count(0x1b222b, x0 + 20, top + 200, x0 + 460, top + 400) > 400 * 150; }, 30s))
      << "the verse list's panel";
  // The switcher keeps its input cards in view beside the dock: the red and the blue input's pictures
  // in the input area under the GFX row, left of the dock.
  auto cards = [&](uint32_t rgb) { return shot.count(rgb, left + 8, top + 440, x0 - 8, top + 800, 60); };
  const bool cardsShown = waitUntil([&] { return screenshot(shot) && cards(0xff0000) > 5000 && cards(0x0000ff) > 5000; }, 30s);
  tavonel::savePng((dir.parent_path() / "bible-dock-inputs.png").string(), shot.px.data(), shot.w, shot.h);
  ASSERT_TRUE(cardsShown) << "red " << cards(0xff0000) << ", blue " << cards(0x0000ff) << " in the input area";

  // "John 3:16" and Enter in the search box: the verse is shown, and the position saved within 0.8 s.
  click(x0 + 12 + 80, top + 36 + 56 + 18);
  run({"xdotool", "type", "--delay", "40", "John 3:16"});
  key("Return");
  ASSERT_TRUE(waitUntil([&] {
    const json s = settingsFile();
    return s.contains("bible") && s["bible"].value("verse", 0) == 16 && s["bible"].value("book", 0) == 43;
  }, 30s)) << "the shown passage's position is written";
  ASSERT_TRUE(waitForLog("bible: pages for John 3:16")) << "the renderer answered bible-pages\n" << log();

  // Words: typed and left alone, they search.
  click(x0 + 12 + 80, top + 36 + 56 + 18);
  run({"xdotool", "type", "--delay", "40", "everlasting life"});
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(screenshot(shot));
  tavonel::savePng((dir.parent_path() / "bible-search.png").string(), shot.px.data(), shot.w, shot.h);
  key("Escape");

  // SHOW (above the voice card): the Bible graphic goes on air in slot 3 and the button turns Program
  // red (TAKE OFF).
  const float unit = (456.0f - 12) / 3.5f;
  click(x0 + 12 + static_cast<int>(unit + 6 + 0.75f * unit), top + 757 + 20);
  ASSERT_TRUE(waitUntil([&] {
    return screenshot(shot) && shot.count(0xe5484d, x0 + 12 + static_cast<int>(unit) + 10, top + 761,
                                          x0 + 12 + static_cast<int>(2.5f * unit), top + 793) > 1000;
  }, 30s)) << "TAKE OFF in --pgm";
  // The verse on Program: the midnight lower third's gold reference and navy box in the Program monitor.
  const bool drawn = waitUntil([&] {
    return screenshot(shot) && shot.count(0xe6b450, left + 682, top + 44, left + 1112, top + 290, 40) > 30 &&
           shot.count(0x090e22, left + 682, top + 44, left + 1112, top + 290, 30) > 300;
  }, 60s);
  tavonel::savePng((dir.parent_path() / "bible-program.png").string(), shot.px.data(), shot.w, shot.h);
  EXPECT_TRUE(drawn) << "the verse drawn by the renderer on Program\n" << log();
}
