// The real `tavonel` with the real engine and five generated inputs on a private Xvfb: the Preview
// monitor carries the safe-area guides and an RGB waveform of the engine's Preview picture, and a
// pointer click on the strip's Switcher button shows the Control view with the multiview of the
// engine's inputs and the control deck.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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
  bool is(int x, int y, uint32_t rgb, int tolerance) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
    return std::abs(p[0] - static_cast<int>((rgb >> 16) & 0xff)) <= tolerance &&
           std::abs(p[1] - static_cast<int>((rgb >> 8) & 0xff)) <= tolerance &&
           std::abs(p[2] - static_cast<int>(rgb & 0xff)) <= tolerance;
  }
  // Pixels whose red, green and blue satisfy `pred`.
  int countIf(const std::function<bool(int, int, int)>& pred, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        n += pred(p[0], p[1], p[2]);
      }
    return n;
  }
  int count(uint32_t rgb, int x0, int y0, int x1, int y1, int tolerance = 20) const {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) n += is(x, y, rgb, tolerance);
    return n;
  }
};

class MonitorScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    if (sys::findProgram("import").empty() || sys::findProgram("xdotool").empty())
      GTEST_SKIP() << "ImageMagick's import or xdotool is not installed";
    dir = fs::temp_directory_path() / ("tvmonitor-" + std::to_string(::getpid()));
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
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::string run(std::vector<std::string> argv) {
    sys::SpawnOptions q;
    q.env = {{"DISPLAY", xvfb.display}};
    q.out = sys::Stdio::Pipe;
    q.err = sys::Stdio::Null;
    argv[0] = sys::findProgram(argv[0]);
    auto x = sys::spawn(argv, q);
    if (!x) return "";
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read((*x)->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    (*x)->waitFor(30s);
    return out;
  }
  bool screenshot(Shot& shot) {
    const fs::path file = dir / "shot.png";
    run({"import", "-window", "root", file.string()});
    std::vector<uint8_t> bytes;
    return tavonel::readFileBytes(file.string(), bytes) && tavonel::decodeImage(bytes, shot.px, shot.w, shot.h);
  }
  void keep(const char* variable) {
    if (const char* to = std::getenv(variable)) fs::copy_file(dir / "shot.png", to, fs::copy_options::overwrite_existing);
  }
  // Takes screenshots until `done` holds or the time runs out.
  bool until(Shot& shot, const std::function<bool()>& done, std::chrono::seconds limit = 90s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (!screenshot(shot)) return false;
      if (done()) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }

  tavonel::testing::Xvfb xvfb;
  fs::path dir;
  std::unique_ptr<sys::Child> program;
};

}  // namespace

TEST_F(MonitorScreen, GuidesAndWaveformOverPreviewThenTheControlView) {
  struct Colour {
    const char* name;
    uint32_t rgb;
  };
  const Colour colours[] = {{"red", 0xff0000}, {"blue", 0x0000ff}, {"lime", 0x00ff00}, {"yellow", 0xffff00}, {"fuchsia", 0xff00ff}};
  json inputs = json::array();
  for (const Colour& c : colours)
    inputs.push_back({{"id", std::string("in-") + c.name}, {"kind", "test"}, {"name", c.name},
                      {"graph", std::string("color=c=") + c.name + ":size=320x180:rate=25"}});
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
  fs::create_directories(dir / "data");
  std::ofstream(dir / "data" / "settings.json")
      << R"({"importedElectron": true, "language": "en", "systemCheck": false,
            "monitorOverlays": {"pvw": {"safe": "ebu", "scope": "wfRgb", "zoom": false}}})";

  sys::SpawnOptions o;
  o.env = {{"DISPLAY", xvfb.display}, {"TAVONEL_DATA_DIR", (dir / "data").string()}, {"TAVONEL_BACKGROUND", "1"},
           {"XDG_RUNTIME_DIR", (dir / "run").string()}, {"TAVONEL_TEST_ANSWER", "1"}};
  o.cwd = (dir / "work").string();
  o.err = sys::Stdio::Null;
  auto c = sys::spawn({(fs::path(sys::exeFolder()) / "tavonel").string(), show.string()}, o);
  ASSERT_TRUE(c) << c.error;
  program = std::move(*c);
  ASSERT_TRUE(waitForLog("splash window closed")) << log();

  int left = -1, top = -1;
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end && top < 0;) {
    std::this_thread::sleep_for(500ms);
    const std::string out = run({"xdotool", "search", "--onlyvisible", "--name", "Tavonel", "getwindowgeometry", "--shell"});
    const size_t xs = out.find("X="), ys = out.find("Y=");
    if (xs != std::string::npos && ys != std::string::npos) {
      left = std::atoi(out.c_str() + xs + 2);
      top = std::atoi(out.c_str() + ys + 2);
    }
  }
  ASSERT_GE(top, 0) << "no window on screen\n" << log();

  // The Preview monitor (upper left): the yellow 90 % frame, and over an opaque scope the blue input's
  // waveform: a blue trace at the top of the plot and the red (and green) trace at its bottom, the thin
  // lines softened by the texture's filtering, while the picture itself is covered.
  const int x0 = left, y0 = top + 40, x1 = left + 800, y1 = top + 500;
  auto bluish = [](int r, int g, int b) { return b > 90 && b - std::max(r, g) > 50; };
  auto reddish = [](int r, int g, int b) { return r > 90 && r - std::max(g, b) > 50; };
  Shot shot;
  const bool scoped = until(shot, [&] {
    return shot.count(0xe6c109, x0, y0, x1, y1) > 300 && shot.countIf(bluish, x0, y0, x1, y1) > 150 &&
           shot.countIf(reddish, x0, y0, x1, y1) > 150;
  });
  keep("TAVONEL_KEEP_SHOT");
  EXPECT_TRUE(scoped) << "guides " << shot.count(0xe6c109, x0, y0, x1, y1) << ", blue trace "
                      << shot.countIf(bluish, x0, y0, x1, y1) << ", red trace " << shot.countIf(reddish, x0, y0, x1, y1)
                      << "\n" << log();
  // The scope covers the picture: a trace, not a monitor full of the blue input.
  EXPECT_LT(shot.countIf(bluish, x0, y0, x1, y1), 5000);

  // The strip's Switcher button: 546 px from the window's right edge, in the strip above the status bar.
  run({"xdotool", "mousemove", std::to_string(left + 1600 - 546 + 75), std::to_string(top + 900 - 26 - 26), "click", "1"});
  // The Control view: the board under its title bar, the PROGRAM monitor framed in red, eight tiles
  // with the engine's five pictures in their left parts, and the deck's lit red PROGRAM key.
  const float k = std::min((900.0f - 36 - 52 - 26 - 42) / 1072, 1600.0f / 1712);
  const int tilesTop = top + 36 + 42 + static_cast<int>(490 * k), tilesBottom = tilesTop + static_cast<int>(240 * k);
  const bool control = until(shot, [&] {
    for (const Colour& col : colours)
      if (shot.count(col.rgb, left, tilesTop, left + 1600, tilesBottom, 24) < 2000) return false;
    return shot.count(0xe8190d, left, tilesBottom, left + 1600, top + 900, 30) > 200;
  });
  keep("TAVONEL_KEEP_SHOT_AFTER");
  for (const Colour& col : colours)
    EXPECT_GE(shot.count(col.rgb, left, tilesTop, left + 1600, tilesBottom, 24), 2000) << col.name << " tile\n";
  EXPECT_TRUE(control) << log();
  EXPECT_GT(shot.count(0xe5484d, left, top + 36, left + 1600, tilesTop, 16), 1000) << "PROGRAM monitor frame";
}
