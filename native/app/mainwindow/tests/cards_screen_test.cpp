// The real `tavonel` with the real engine and four generated inputs on a private Xvfb: the inputs
// panel shows four cards with the engine's live pictures, the GFX strip shows its 21 keys, and a
// pointer click on a card (through the X server, as a user's) puts that input on Preview.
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
  bool is(int x, int y, uint32_t rgb, int tolerance) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
    return std::abs(p[0] - static_cast<int>((rgb >> 16) & 0xff)) <= tolerance &&
           std::abs(p[1] - static_cast<int>((rgb >> 8) & 0xff)) <= tolerance &&
           std::abs(p[2] - static_cast<int>(rgb & 0xff)) <= tolerance;
  }
  // The bounding box of the pixels of a colour inside a region; empty (x0 > x1) when none.
  struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
  };
  Box find(uint32_t rgb, int x0, int y0, int x1, int y1, int tolerance = 24) const {
    Box b;
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x)
        if (is(x, y, rgb, tolerance)) {
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
          ++b.n;
        }
    return b;
  }
};

class CardsScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    if (sys::findProgram("import").empty() || sys::findProgram("xdotool").empty())
      GTEST_SKIP() << "ImageMagick's import or xdotool is not installed";
    static int serial = 0;
    dir = fs::temp_directory_path() / ("tvcards-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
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
  // Runs an X client to its end; its standard output.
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

  tavonel::testing::Xvfb xvfb;
  fs::path dir;
  std::unique_ptr<sys::Child> program;
};

}  // namespace

TEST_F(CardsScreen, FourGeneratedInputsShowLiveCardsAndAClickPutsOneOnPreview) {
  struct Colour {
    const char* name;
    uint32_t rgb;
  };
  const Colour colours[] = {{"red", 0xff0000}, {"blue", 0x0000ff}, {"lime", 0x00ff00}, {"yellow", 0xffff00}};
  json inputs = json::array();
  for (const Colour& c : colours)
    inputs.push_back({{"id", std::string("in-") + c.name}, {"kind", "test"}, {"name", c.name},
                      {"graph", std::string("color=c=") + c.name + ":size=320x180:rate=25"}});
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
  // Not a first run: no language chooser or system check over the cards.
  fs::create_directories(dir / "data");
  std::ofstream(dir / "data" / "settings.json") << R"({"importedElectron": true, "language": "en", "systemCheck": false})";

  sys::SpawnOptions o;
  o.env = {{"DISPLAY", xvfb.display}, {"TAVONEL_DATA_DIR", (dir / "data").string()}, {"TAVONEL_BACKGROUND", "1"},
           {"XDG_RUNTIME_DIR", (dir / "run").string()},
           {"TAVONEL_TEST_ANSWER", "1"}};  // a new Preview makes the show unsaved: close without saving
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

  // The window is 1600 x 900: the GFX strip from y 517 (36 high), the inputs panel from y 595.
  const int panelTop = top + 590, panelBottom = top + 800;
  Shot shot;
  auto allCards = [&] {
    for (const Colour& col : colours)
      if (shot.find(col.rgb, left, panelTop, left + 1250, panelBottom).n < 150 * 80) return false;
    return true;
  };
  for (auto end = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < end;) {
    ASSERT_TRUE(screenshot(shot));
    if (allCards()) break;
    std::this_thread::sleep_for(500ms);
  }
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT")) fs::copy_file(dir / "shot.png", keep, fs::copy_options::overwrite_existing);
  // Each card shows its own input's picture from the engine, left to right in input order.
  int lastX = -1;
  for (const Colour& col : colours) {
    const Shot::Box b = shot.find(col.rgb, left, panelTop, left + 1250, panelBottom);
    EXPECT_GE(b.n, 150 * 80) << col.name << " card picture\n" << log();
    EXPECT_GT(b.x0, lastX) << col.name;
    lastX = b.x0;
  }
  // The strip's 21 keys: runs of the dark key face along a row through their upper half.
  int runs = 0, length = 0;
  const int stripRow = top + 517 + 9;
  for (int x = left; x < left + 1600; ++x) {
    if (shot.is(x, stripRow, 0x282b31, 8)) ++length;
    else {
      runs += length >= 15;
      length = 0;
    }
  }
  EXPECT_EQ(runs, 21) << "GFX slot keys";

  // A click on the yellow card's picture puts yellow on Preview (the left monitor).
  const Shot::Box yellow = shot.find(0xffff00, left, panelTop, left + 1250, panelBottom);
  ASSERT_GT(yellow.n, 0);
  run({"xdotool", "mousemove", std::to_string((yellow.x0 + yellow.x1) / 2), std::to_string((yellow.y0 + yellow.y1) / 2),
       "click", "1"});
  bool onPreview = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end && !onPreview;) {
    ASSERT_TRUE(screenshot(shot));
    onPreview = shot.is(left + 30, top + 60, 0xffff00, 24);
    if (!onPreview) std::this_thread::sleep_for(300ms);
  }
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT_AFTER"))
    fs::copy_file(dir / "shot.png", keep, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(onPreview) << "Preview shows the clicked input\n" << log();
  EXPECT_TRUE(shot.is(left + 1560, top + 60, 0xff0000, 24)) << "Program keeps the red input";

  program->terminate();
  ASSERT_TRUE(program->waitFor(60s));
  EXPECT_EQ(program->exitCode(), 0) << log();
}
