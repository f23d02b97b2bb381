// The real `tavonel` with the real engine and two generated inputs on a private Xvfb: a screenshot of
// the whole screen must show the switcher: the header band, the two monitors with their meters, the
// transition bar with QUICK PLAY, CUT and the T-bar, the destinations strip and the status bar.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/xvfb.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Shot {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  bool is(int x, int y, uint32_t rgb, int tolerance = 6) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
    return std::abs(p[0] - static_cast<int>((rgb >> 16) & 0xff)) <= tolerance &&
           std::abs(p[1] - static_cast<int>((rgb >> 8) & 0xff)) <= tolerance &&
           std::abs(p[2] - static_cast<int>(rgb & 0xff)) <= tolerance;
  }
  int count(uint32_t rgb, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) n += is(x, y, rgb, 3);
    return n;
  }
};

class SwitcherScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    static int serial = 0;
    dir = fs::temp_directory_path() / ("tvsw-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(dir);
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
  }
  void TearDown() override {
    if (program && !program->ended()) {
      program->terminate();
      if (!program->waitFor(30s)) program->kill();
    }
    fs::remove_all(dir);
  }
  std::string log() {
    std::ifstream in(dir / "data" / "logs" / "tavonel.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool waitForLog(const std::string& text, std::chrono::seconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  bool screenshot(Shot& shot) {
    const fs::path file = dir / "shot.png";
    sys::SpawnOptions o;
    o.env = {{"DISPLAY", xvfb.display}};
    o.err = sys::Stdio::Null;
    auto c = sys::spawn({sys::findProgram("import"), "-window", "root", file.string()}, o);
    if (!c || !(*c)->waitFor(30s) || (*c)->exitCode() != 0) return false;
    std::vector<uint8_t> bytes;
    return tavonel::readFileBytes(file.string(), bytes) && tavonel::decodeImage(bytes, shot.px, shot.w, shot.h);
  }

  tavonel::testing::Xvfb xvfb;
  fs::path dir;
  std::unique_ptr<sys::Child> program;
};

}  // namespace

TEST_F(SwitcherScreen, TheProgramDrawsTheHeaderTheMonitorsAndTheTransitionBar) {
  if (sys::findProgram("import").empty()) GTEST_SKIP() << "ImageMagick's import is not installed";
  json inputs = json::array();
  // Program red, Preview blue: the monitors must show the engine's pictures of the right inputs.
  for (const char* colour : {"red", "blue"})
    inputs.push_back({{"id", std::string("in-") + colour}, {"kind", "test"}, {"name", colour},
                      {"graph", std::string("color=c=") + colour + ":size=320x180:rate=25"}});
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
  // Not a first run: no language chooser or system check over the switcher.
  fs::create_directories(dir / "data");
  std::ofstream(dir / "data" / "settings.json") << R"({"importedElectron": true, "language": "en", "systemCheck": false})";

  sys::SpawnOptions o;
  o.env = {{"DISPLAY", xvfb.display}, {"TAVONEL_DATA_DIR", (dir / "data").string()}, {"TAVONEL_BACKGROUND", "1"},
           {"XDG_RUNTIME_DIR", (dir / "run").string()}, {"TAVONEL_LOG_COMMANDS", "1"}};
  o.cwd = (dir / "work").string();
  o.err = sys::Stdio::Null;
  auto c = sys::spawn({(fs::path(sys::exeFolder()) / "tavonel").string(), show.string()}, o);
  ASSERT_TRUE(c) << c.error;
  program = std::move(*c);
  // Both generated inputs reach the engine, and the window shows after the splash.
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"")) << log();
  ASSERT_TRUE(waitForLog("splash window closed")) << log();

  // Where the window is: the server has no window manager, so its geometry is what the program asked.
  int left = -1, top = -1;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end && top < 0) {
    std::this_thread::sleep_for(500ms);
    sys::SpawnOptions q;
    q.env = {{"DISPLAY", xvfb.display}};
    q.out = sys::Stdio::Pipe;
    q.err = sys::Stdio::Null;
    auto x = sys::spawn({sys::findProgram("xdotool"), "search", "--onlyvisible", "--name", "Tavonel", "getwindowgeometry",
                         "--shell"}, q);
    if (!x) continue;
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read((*x)->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    (*x)->waitFor(10s);
    const size_t xs = out.find("X="), ys = out.find("Y=");
    if (xs != std::string::npos && ys != std::string::npos) {
      left = std::atoi(out.c_str() + xs + 2);
      top = std::atoi(out.c_str() + ys + 2);
    }
  }
  ASSERT_GE(top, 0) << "no window on screen\n" << log();
  // The monitors' pictures follow within a few frames; a busy machine may take longer.
  Shot shot;
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
    ASSERT_TRUE(screenshot(shot));
    if (shot.is(left + 30, top + 60, 0x0000ff, 24) && shot.is(left + 1560, top + 60, 0xff0000, 24)) break;
    std::this_thread::sleep_for(500ms);
  }

  // The window is 1600 x 900 at scale 1: header 36 high; monitors 670 wide from x 8 and y 44,
  // Program at x 922; the transition bar at x 725, 150 wide.
  // The header band; its upper rows carry the test copy's banner.
  EXPECT_GE(shot.count(0x0d1116, left, top + 28, left + 1600, top + 35), 1500 * 6) << "header band";
  // The monitors show their inputs, with their level meters (#0d1116) beside them.
  EXPECT_TRUE(shot.is(left + 30, top + 60, 0x0000ff, 24)) << "Preview monitor shows the blue input";
  EXPECT_TRUE(shot.is(left + 1560, top + 60, 0xff0000, 24)) << "Program monitor shows the red input";
  // Meters: 23 wide, 8 beside the monitors; inside their 4-unit inset, left of the first bar.
  EXPECT_TRUE(shot.is(left + 686 + 2, top + 50, 0x0d1116, 2)) << "Preview meter";
  EXPECT_TRUE(shot.is(left + 686 + 5, top + 50, 0x0a0d11, 2)) << "Preview meter's bar";
  EXPECT_TRUE(shot.is(left + 922 - 31 + 2, top + 50, 0x0d1116, 2)) << "Program meter";
  // The transition bar: QUICK PLAY in the accent, CUT below it, the T-bar's slot in accent and
  // Program red along its centre line.
  const int barLeft = left + 725, barRight = barLeft + 150;
  EXPECT_GE(shot.count(0x13a58b, barLeft, top + 44, barRight, top + 480), 150 * 30) << "QUICK PLAY";
  EXPECT_GE(shot.count(0xe5484d, barLeft + 70, top + 200, barLeft + 80, top + 480), 100) << "T-bar slot";
  EXPECT_GE(shot.count(0x0d1116, barLeft + 10, top + 44, barRight - 10, top + 480), 100 * 20) << "CUT";

  // The bottom edge: the destinations strip with Go Live (--live darkened a quarter) at its right end,
  // and the status bar under it with the engine's figures in dim text on --bg-2.
  EXPECT_GE(shot.count(0x247b51, left + 1600 - 186, top + 900 - 78 + 5, left + 1590, top + 900 - 26 - 5), 150 * 30)
      << "Go Live";
  EXPECT_GE(shot.count(0x0d1116, left, top + 900 - 24, left + 1600, top + 900), 1000 * 10) << "status bar";
  // The figures' labels and values: text pixels well above the bar's dark background.
  int textPixels = 0;
  for (int y = top + 900 - 24; y < top + 900; ++y)
    for (int x = left; x < left + 800; ++x) textPixels += shot.is(x, y, 0x9aa5b4, 40) || shot.is(x, y, 0x6b7686, 40);
  EXPECT_GE(textPixels, 150) << "status figures";

  // A copy for eyes, kept beside the test's output when asked for.
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT")) fs::copy_file(dir / "shot.png", keep, fs::copy_options::overwrite_existing);
  program->terminate();
  ASSERT_TRUE(program->waitFor(60s));
  EXPECT_EQ(program->exitCode(), 0) << log();
}
