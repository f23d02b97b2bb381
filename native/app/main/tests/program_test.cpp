// The real `tavonel` program on a private Xvfb: start-up, its window, hand-over, device loss, closing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/window/image.h"
#include "app/window/tests/xvfb.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    dir = fs::temp_directory_path() / ("tv-program-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "work");
    data = dir / "data";
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<sys::Child> start(const std::vector<std::string>& args, const fs::path& program,
                                    std::vector<std::pair<std::string, std::string>> env = {},
                                    std::vector<std::string> unset = {}) {
    sys::SpawnOptions o;
    o.unsetEnv = unset;
    o.env = {{"DISPLAY", xvfb.display}, {"TAVONEL_DATA_DIR", data.string()}, {"TAVONEL_BACKGROUND", "1"}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    std::erase_if(o.env, [&](const auto& kv) { return std::find(unset.begin(), unset.end(), kv.first) != unset.end(); });
    o.cwd = (dir / "work").string();
    o.err = sys::Stdio::Null;
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto c = sys::spawn(argv, o);
    EXPECT_TRUE(c) << c.error;
    return c ? std::move(*c) : nullptr;
  }
  static fs::path builtProgram() { return fs::path(sys::exeFolder()) / "tavonel"; }

  std::string log() {
    std::ifstream in(data / "logs" / "tavonel.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t count(const std::string& text) {
    std::string l = log();
    size_t n = 0;
    for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
    return n;
  }
  // Waits (generously: the machine may be busy) until the log holds `text` at least `times` times.
  bool waitForLog(const std::string& text, size_t times = 1, std::chrono::seconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (count(text) >= times) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // True once a screenshot of the whole screen shows the program's window drawn by the interface:
  // a large area of its background colour and the light pixels of its text.
  bool windowDrawn(std::chrono::seconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    auto shot = dir / "shot.png";
    while (std::chrono::steady_clock::now() < end) {
      sys::SpawnOptions o;
      o.env = {{"DISPLAY", xvfb.display}};
      o.err = sys::Stdio::Null;
      auto c = sys::spawn({sys::findProgram("import"), "-window", "root", shot.string()}, o);
      if (c && (*c)->waitFor(30s) && (*c)->exitCode() == 0) {
        std::vector<std::uint8_t> bytes, px;
        int w = 0, h = 0;
        if (tavonel::readFileBytes(shot.string(), bytes) && tavonel::decodeImage(bytes, px, w, h)) {
          // The server's root is black; the window is dark grey with light text.
          size_t background = 0, light = 0;
          for (size_t i = 0; i < px.size(); i += 4) {
            int lo = std::min({px[i], px[i + 1], px[i + 2]}), hi = std::max({px[i], px[i + 1], px[i + 2]});
            if (lo >= 8 && hi <= 48) ++background;
            if (lo > 150) ++light;
          }
          if (background > 100000 && light > 20) return true;
        }
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  // Asks the program to close as the window manager would and expects an orderly end with 0.
  void closeAndExpectOrderlyEnd(sys::Child& child) {
    child.terminate();
    ASSERT_TRUE(child.waitFor(60s)) << log();
    EXPECT_EQ(child.exitCode(), 0);
    std::string l = log();
    ASSERT_GE(l.size(), 2u);
    size_t lastLine = l.rfind('\n', l.size() - 2);
    EXPECT_NE(l.find("[info] Tavonel native closing\n", lastLine == std::string::npos ? 0 : lastLine),
              std::string::npos)
        << l;
  }

  tavonel::testing::Xvfb xvfb;
  fs::path dir, data;
};

}  // namespace

TEST_F(ProgramTest, StartsShowsItsWindowAndClosesInOrder) {
  auto first = start({}, builtProgram());
  ASSERT_TRUE(first);
  ASSERT_TRUE(waitForLog("[info] Tavonel 3.0.2 starting\n"));
  ASSERT_TRUE(waitForLog("[info] data folder: " + data.string() + "\n"));
  ASSERT_TRUE(windowDrawn()) << log();
  EXPECT_LT(log().find("Tavonel 3.0.2 starting"), log().find("data folder: "));
  closeAndExpectOrderlyEnd(*first);
}

TEST_F(ProgramTest, ASecondStartHandsItsFileToTheFirst) {
  auto first = start({}, builtProgram());
  ASSERT_TRUE(first);
  ASSERT_TRUE(windowDrawn()) << log();
  auto second = start({"--background", "shows/Sunday service.tvn"}, builtProgram());
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->waitFor(60s));
  EXPECT_EQ(second->exitCode(), 0);
  std::string path = (dir / "work" / "shows" / "Sunday service.tvn").string();
  EXPECT_TRUE(waitForLog("another Tavonel is running for this data folder: handed it over (" + path + ")\n"));
  EXPECT_TRUE(waitForLog("[info] file handed over by another start: " + path + "\n")) << log();
  EXPECT_EQ(count("Tavonel 3.0.2 starting"), 2u);  // both starts wrote to the one log
  closeAndExpectOrderlyEnd(*first);
}

TEST_F(ProgramTest, WithoutAnEngineAndThroughDeviceLossesItKeepsDrawing) {
  // A copy of the program alone in a folder: no engine beside it.
  fs::create_directories(dir / "alone" / "assets" / "branding");
  fs::copy_file(builtProgram(), dir / "alone" / "tavonel");
  // Its wordmark beside it, which must come back on every new device.
  std::vector<std::uint8_t> mark(64 * 16 * 4, 255);
  ASSERT_EQ(tavonel::savePng((dir / "alone" / "assets" / "branding" / "Tavonel_Main1.png").string(), mark.data(),
                             64, 16),
            "");
  auto first = start({}, dir / "alone" / "tavonel", {{"TAVONEL_GPU_RESET_TEST", "1"}});
  ASSERT_TRUE(first);
  ASSERT_TRUE(waitForLog("[error] engine not found in " + (dir / "alone").string() + "\n")) << log();
  ASSERT_TRUE(waitForLog("[error] graphics device lost (TAVONEL_GPU_RESET_TEST); making it again\n", 2)) << log();
  EXPECT_TRUE(windowDrawn()) << log();
  EXPECT_EQ(count("no graphics device after the reset"), 0u);
  EXPECT_EQ(count("wordmark could not be"), 0u);
  closeAndExpectOrderlyEnd(*first);
}

TEST_F(ProgramTest, WithoutADisplayItEndsWithOneAndSaysWhy) {
  auto c = start({}, builtProgram(), {}, {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->waitFor(60s));
  EXPECT_EQ(c->exitCode(), 1);
  EXPECT_EQ(count("[error] Direct3D 11 could not start\n"), 1u) << log();
  EXPECT_EQ(count("Tavonel native closing"), 0u);
}
