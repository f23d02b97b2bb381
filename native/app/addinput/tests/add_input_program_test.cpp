// The add-input page in the real `tavonel` with the real engine on a private Xvfb: opened on a tab by
// TAVONEL_OPEN_WINDOW, its add button pressed with the mouse (found on a screenshot by its colour),
// and the input it adds opened by the engine, whose ffmpeg reader then runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/addinput/tests/add_input_screen.h"
#include "sys/process.h"
#include "sys/tests/proc_file.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Rect {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0; }
  void add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

class AddInputProgram : public tavonel::testing::AddInputScreen {
 protected:
  void SetUp() override {
    AddInputScreen::SetUp();
    if (IsSkipped()) return;
    pastFirstRun({{"tours", {{"off", true}}}});
  }
  void start(const std::string& openWindow, std::map<std::string, std::string> env = {}) {
    env.insert({{"TAVONEL_LOG_COMMANDS", "1"}, {"TAVONEL_TEST_ANSWER", "1"}});
    startOn(openWindow, env);
  }
  bool logHas(const std::string& a, const std::string& b = "") {
    std::stringstream s(log());
    for (std::string l; std::getline(s, l);) {
      if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
    }
    return false;
  }
  bool contentArea(Rect& area) {
    int a[4];
    if (!AddInputScreen::contentArea(a)) return false;
    area = Rect{a[0], a[1], a[2], a[3]};
    return true;
  }
  // The tab's add button: the teal block in the content area, bright when enabled, dim when not. The
  // file tab's drop zone draws its outline and icon in the same teal, so only a solid block counts: a
  // run of rows each holding a long stretch of the colour, taller than any outline or icon stroke.
  Rect addButton(const Rect& area, bool enabled) {
    Rect r;
    tavonel::testing::Shot shot;
    if (!screenshot(shot)) return r;
    Rect run;
    int rows = 0;
    for (int y = std::max(area.y0, 0); y < std::min(area.y1, shot.h); ++y) {
      Rect row;
      int count = 0;
      for (int x = std::max(area.x0, 0); x < std::min(area.x1, shot.w); ++x) {
        const uint8_t* p = shot.at(x, y);
        const bool bright = p[0] < 45 && p[1] > 140 && p[1] < 180 && p[2] > 115 && p[2] < 155;
        const bool dim = p[0] < 35 && p[1] > 84 && p[1] < 102 && p[2] > 78 && p[2] < 96;
        if (enabled ? bright : dim) {
          row.add(x, y);
          ++count;
        }
      }
      if (count >= 24) {
        for (const int x : {row.x0, row.x1}) run.add(x, y);
        ++rows;
        continue;
      }
      if (rows >= 10) return run;
      run = Rect{};
      rows = 0;
    }
    return rows >= 10 ? run : Rect{};
  }
  void clickAt(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1", "sleep", "0.3",
         "mouseup", "1", "sleep", "0.3"});
  }
  // ffmpeg readers the engine runs whose command line holds `text`.
  int engineReadersWith(const std::string& text) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string pid = e.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string line = systest::readProcFile(e.path() / "cmdline");
      const std::string environ = systest::readProcFile(e.path() / "environ");
      if (line.rfind(sys::findProgram("ffmpeg"), 0) == 0 && line.find(text) != std::string::npos &&
          environ.find((dir / "data").string()) != std::string::npos) {
        ++n;
      }
    }
    return n;
  }

};

}  // namespace

TEST_F(AddInputProgram, TheGeneratorTabAddsACountdownThatTheEngineOpens) {
  start("add-input:gen");
  Rect area;
  ASSERT_TRUE(contentArea(area)) << log();
  Rect button;
  ASSERT_TRUE(waitUntil([&] { return !(button = addButton(area, true)).empty(); }, 60s)) << log();
  // A click may go to giving the window the keyboard first; the page closes after an add (keep-open is
  // off), so pressing again can never add twice.
  bool added = false;
  for (int i = 0; i < 6 && !added; ++i) {
    clickAt((button.x0 + button.x1) / 2, (button.y0 + button.y1) / 2);
    added = waitUntil([&] { return logHas("input added: ", "\"kind\":\"gen\""); }, 10s);
  }
  ASSERT_TRUE(added) << log();
  ASSERT_TRUE(waitUntil([&] { return logHas("-> engine: ", "\"cmd\":\"source_open\""); })) << log();
  EXPECT_TRUE(waitUntil([&] { return engineReadersWith("lavfi") > 0; }, 60s)) << log();
}

TEST_F(AddInputProgram, TheFileTabAddsThePickedClipThatTheEngineOpens) {
  const fs::path clip = dir / "work" / "picked clip.mp4";
  {
    sys::SpawnOptions o;
    o.err = sys::Stdio::Null;
    auto c = sys::spawn({sys::findProgram("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=160x90:rate=25", "-t", "2", "-pix_fmt", "yuv420p", clip.string()},
                        o);
    ASSERT_TRUE(c && (*c)->waitFor(60s) && (*c)->exitCode() == 0);
  }
  start("add-input:file", {{"TAVONEL_TEST_PICK", clip.string()}});
  Rect area;
  ASSERT_TRUE(contentArea(area)) << log();
  Rect dim;
  ASSERT_TRUE(waitUntil([&] { return !(dim = addButton(area, false)).empty(); }, 60s)) << "no dimmed add button";
  // The file chooser is the first control under the pane's title: pressed once, the test pick fills the
  // chosen file and the add button lights up.
  Rect bright;
  for (int y = area.y0 + 40; y < dim.y0 && bright.empty(); y += 8) {
    clickAt(area.x0 + 24 + 30, y);
    bright = addButton(area, true);
  }
  ASSERT_FALSE(bright.empty()) << log();
  clickAt((bright.x0 + bright.x1) / 2, (bright.y0 + bright.y1) / 2);
  ASSERT_TRUE(waitUntil([&] { return logHas("picked clip"); })) << log();
  ASSERT_TRUE(waitUntil([&] { return logHas("-> engine: ", "\"cmd\":\"source_open\""); })) << log();
  EXPECT_TRUE(logHas("-> engine: ", "picked clip.mp4")) << log();
  // The engine reads a file itself, or through an ffmpeg child when its own reader cannot take it; either
  // way pictures of the source reach it.
  EXPECT_TRUE(waitUntil([&] { return engineReadersWith("picked clip.mp4") > 0 || logHas("engine: s", " new pictures"); },
                      60s))
      << log();
}
