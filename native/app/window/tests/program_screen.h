#pragma once
// The real `tavonel` (with the real engine) on a private Xvfb, as the screen tests drive it: a private
// folder for the show, the data and the runtime files, the program's log, X clients such as xdotool run
// against the server, screenshots read back as RGBA pixels, and what these tests share besides: clicks
// and keys as a hand gives them, the media a test makes, the Program pictures the program saves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/screen_grab.h"
#include "app/window/tests/xvfb.h"
#include "app/shell/tests/crash_reports.h"
#include "app/shell/tests/occurrences.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::testing {

// A screenshot: RGBA rows top to bottom.
struct Shot {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  const uint8_t* at(int x, int y) const {
    return &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
  }
  // Whether the pixel is the colour 0xRRGGBB, each channel within `tolerance` levels.
  bool is(int x, int y, uint32_t rgb, int tolerance = 6) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const uint8_t* p = at(x, y);
    return std::abs(p[0] - static_cast<int>((rgb >> 16) & 0xff)) <= tolerance &&
           std::abs(p[1] - static_cast<int>((rgb >> 8) & 0xff)) <= tolerance &&
           std::abs(p[2] - static_cast<int>(rgb & 0xff)) <= tolerance;
  }
  // How many pixels of the region [x0, x1) x [y0, y1) are the colour.
  int count(uint32_t rgb, int x0, int y0, int x1, int y1, int tolerance = 3) const {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) n += is(x, y, rgb, tolerance);
    return n;
  }
  // How many pixels of the region have a red, green and blue that satisfy `pred`.
  template <typename Pred>
  int countIf(const Pred& pred, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
        const uint8_t* p = at(x, y);
        n += pred(p[0], p[1], p[2]);
      }
    return n;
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

// How many pixels of a region differ between two shots of one size (-1 when the sizes differ).
inline int differing(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
  if (a.w != b.w || a.h != b.h) return -1;
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, a.h); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, a.w); ++x) n += std::memcmp(a.at(x, y), b.at(x, y), 3) != 0;
  return n;
}

class ProgramScreen : public ::testing::Test {
 protected:
  // The programs a test needs besides Xvfb; a machine without one skips the test.
  virtual std::vector<std::string> needs() const { return {"import", "xdotool"}; }

  void SetUp() override {
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    for (const std::string& p : needs())
      if (sys::findProgram(p).empty()) GTEST_SKIP() << p << " is not installed";
    static int serial = 0;
    dir = std::filesystem::temp_directory_path() /
          ("tvscreen-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(dir);
    for (const char* sub : {"work", "run", "data"}) std::filesystem::create_directories(dir / sub);
    ::chmod((dir / "run").c_str(), 0700);
  }
  void TearDown() override {
    stopProgram();
    if (HasFailure()) shelltest::printCrashReports(dir / "data");
    // An ended program's helpers (the engine, the renderer's browser) may still write their last files
    // as they go: the folder is removed once nothing more appears in it.
    std::error_code ec;
    for (int i = 0; i < 100; ++i) {
      std::filesystem::remove_all(dir, ec);
      if (!std::filesystem::exists(dir)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Asks the program to end, as a logout does (it asks nothing then). One that has neither ended nor
  // begun to close within 10 s is ended, rather than after the half minute that one that closes gets.
  void stopProgram() {
    if (program && !program->ended()) {
      const auto closings = [&] { return count(kClosingLine); };
      const size_t before = closings();
      program->terminate();
      const bool closing = waitUntil([&] { return program->poll() || closings() > before; }, std::chrono::seconds(10));
      if (!closing || !program->waitFor(std::chrono::seconds(30))) {
        program->kill();
        program->waitFor(std::chrono::seconds(10));
      }
    }
  }
  static constexpr const char* kClosingLine = "[info] Tavonel native closing";

  // Settings of a machine past its first run: no language chooser or system check over the window;
  // with the members of `more` added (or put in place of those).
  void pastFirstRun(const nlohmann::json& more = nlohmann::json::object()) {
    nlohmann::json settings = {{"importedElectron", true}, {"language", "en"}, {"systemCheck", false}};
    settings.update(more);
    std::ofstream(dir / "data" / "settings.json") << settings.dump();
  }
  // A show of generated inputs of one colour each (ffmpeg's colour names, "in-<colour>" their ids),
  // the first on Program and the second on Preview, written as work/Show.tvn; its path.
  std::filesystem::path colourShow(const std::vector<std::string>& colours) {
    nlohmann::json inputs = nlohmann::json::array();
    for (const std::string& c : colours)
      inputs.push_back({{"id", "in-" + c}, {"kind", "test"}, {"name", c}, {"graph", "color=c=" + c + ":size=320x180:rate=25"}});
    const std::filesystem::path show = dir / "work" / "Show.tvn";
    writeProjectFile(show, nlohmann::json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
    return show;
  }
  // Starts `tavonel` on the server with the private data folder, opening `show` (none when empty), with
  // `env` added.
  ::testing::AssertionResult startProgram(const std::filesystem::path& show,
                                          const std::map<std::string, std::string>& env = {}) {
    sys::SpawnOptions o;
    o.env = {{"DISPLAY", xvfb.display}, {"TAVONEL_DATA_DIR", (dir / "data").string()}, {"TAVONEL_BACKGROUND", "1"}, {"TAVONEL_TEST_DISPLAY", "1"},
             {"XDG_RUNTIME_DIR", (dir / "run").string()}};
    // The splash's six seconds are not what these tests look at; a test that does names its own.
    if (!env.count("TAVONEL_SPLASH_LEAST")) o.env.emplace_back("TAVONEL_SPLASH_LEAST", "0.5");
    if (!env.count("TAVONEL_SPLASH_CUT")) o.env.emplace_back("TAVONEL_SPLASH_CUT", "1");
    for (const auto& [k, v] : env) o.env.emplace_back(k, v);
    o.cwd = (dir / "work").string();
    o.err = sys::Stdio::Null;
    std::vector<std::string> argv{(std::filesystem::path(sys::exeFolder()) / "tavonel").string()};
    if (!show.empty()) argv.push_back(show.string());
    auto c = sys::spawn(argv, o);
    if (!c) return ::testing::AssertionFailure() << c.error;
    program = std::move(*c);
    return ::testing::AssertionSuccess();
  }

  std::string log() { return systest::readFile(dir / "data" / "logs" / "tavonel.log"); }
  // How many times the log holds `text`.
  size_t count(const std::string& text) { return shelltest::occurrences(log(), text); }
  bool waitForLog(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120)) {
    return waitUntil([&] { return log().find(text) != std::string::npos; }, limit);
  }
  // Polls `done` until it holds; false when it has not within `limit`.
  bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Runs an X client to its end (argv[0] is looked up on the path); its standard output.
  std::string run(std::vector<std::string> argv) { return xvfb.clientOutput(std::move(argv)); }
  // Runs a program to its end (argv[0] a path, or a name the system looks up); true when it ended with
  // 0 within two minutes. For the media and speech a test makes before it starts the program.
  bool make(const std::vector<std::string>& argv) {
    sys::SpawnOptions o{.err = sys::Stdio::Null};
    auto c = sys::spawn(argv, o);
    return c && (*c)->waitFor(std::chrono::seconds(120)) && (*c)->exitCode() == 0;
  }
  bool ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {sys::findProgram("ffmpeg"), "-v", "error", "-y"});
    return make(args);
  }
  // An ffmpeg RTMP server on 127.0.0.1 that takes one stream and copies it into `file` (FLV), or throws
  // it away when `file` is empty. Each packet reaches the file as it comes, so a test that reads the file
  // sees the first pictures at once, however small they are.
  std::unique_ptr<sys::Child> rtmpReceiver(const std::string& url, const std::filesystem::path& file = {}) {
    std::vector<std::string> argv{sys::findProgram("ffmpeg"), "-nostdin", "-loglevel", "error", "-listen", "1",
                                  "-timeout", "120", "-i", url, "-c", "copy", "-flush_packets", "1"};
    if (file.empty()) argv.insert(argv.end(), {"-f", "null", "-"});
    else argv.insert(argv.end(), {"-y", "-f", "flv", file.string()});
    sys::SpawnOptions o{.err = sys::Stdio::Null};
    auto c = sys::spawn(argv, o);
    return c ? std::move(*c) : nullptr;
  }

  // A click as a hand makes it: the pointer comes to rest first (the interface sees it hover), the
  // button is held a quarter second (the interface reads the button once a frame), and the frame that
  // answers it has time to come.
  void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1", "sleep",
         "0.25", "mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  // A chord (xdotool names) pressed in the program's window after giving it the keyboard, held 0.4 s
  // for the same reason.
  void pressKeys(const std::string& chord) {
    xvfb.programWindowShown();
    run({"xdotool", "search", "--name", kMainWindowTitle, "windowfocus", "--sync", "keydown", chord, "sleep", "0.4", "keyup",
         chord, "sleep", "0.2"});
  }

  // The last screenshot.
  std::filesystem::path shotFile() const { return dir / "shot.ppm"; }
  // The whole screen. A grab now and then comes back empty while a popup holds the pointer: tried
  // three times, the last one through FFmpeg's X11 grabber when it is installed.
  bool screenshot(Shot& shot) {
    const std::filesystem::path file = shotFile();
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt < 2 || sys::findProgram("ffmpeg").empty()) {
        if (grabScreen(xvfb.display, file, shot.px, shot.w, shot.h)) return true;
      } else {
        std::filesystem::remove(file);
        run({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i", xvfb.display,
             "-frames:v", "1", file.string()});
        std::vector<uint8_t> bytes;
        if (tavonel::readFileBytes(file.string(), bytes) && tavonel::decodeImage(bytes, shot.px, shot.w, shot.h))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return false;
  }
  // Screenshots until `done` holds; false when it has not within `limit`, or no screenshot came.
  bool until(Shot& shot, const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90)) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (!screenshot(shot)) return false;
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }
  // With TAVONEL_KEEP_SHOTS naming a folder, the last screenshot (or the picture `from`) is kept there
  // as `name`, for a person to look at.
  void keep(const std::string& name, const std::filesystem::path& from = {}) {
    std::error_code ec;
    const char* folder = std::getenv("TAVONEL_KEEP_SHOTS");
    if (!folder || !*folder) return;
    if (from.empty())
      keepShot(std::filesystem::path(folder) / name);
    else
      std::filesystem::copy_file(from, std::filesystem::path(folder) / name,
                                 std::filesystem::copy_options::overwrite_existing, ec);
  }
  // The last screenshot saved as `to`, in the format its name asks for.
  void keepShot(const std::filesystem::path& to) { run({"convert", shotFile().string(), to.string()}); }

  // The Program pictures the program saved into dir/shots (started with TAVONEL_SHOT_DIR there), oldest
  // first.
  // Only the pictures the program's log names as saved: it logs one once the file is whole, and one
  // still being written on a busy machine would not decode.
  // In the order the log names them: two pictures saved in one second are named "<stamp>.png" and
  // "<stamp>-2.png", which sort the other way round by name.
  std::vector<std::filesystem::path> programShots() {
    std::vector<std::pair<size_t, std::filesystem::path>> found;
    const std::string saved = log();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir / "shots", ec))
      if (const size_t at = saved.find("[screenshot] " + e.path().string() + " ("); at != std::string::npos)
        found.emplace_back(at, e.path());
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
  }
  // The Program picture as the operator saves it (the screenshot shortcut, with TAVONEL_SHOT_DIR at
  // dir/shots), as RGBA pixels; false when none came after three tries.
  bool programShot(std::vector<uint8_t>& rgba, int& w, int& h) {
    const std::filesystem::path shots = dir / "shots";
    std::error_code ec;
    std::filesystem::remove_all(shots, ec);
    std::filesystem::create_directories(shots);
    for (int attempt = 0; attempt < 3; ++attempt) {
      pressKeys("ctrl+shift+p");
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      while (std::chrono::steady_clock::now() < end) {
        for (const auto& path : programShots()) {
          std::vector<uint8_t> bytes;
          if (tavonel::readFileBytes(path.string(), bytes) && tavonel::decodeImage(bytes, rgba, w, h)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return false;
  }

  // Where the visible window named `name` has its client area on the screen, wherever the window
  // manager placed and framed it; false when it does not show within `limit`.
  bool windowOrigin(int& left, int& top, const std::string& name = kMainWindowTitle,
                    std::chrono::seconds limit = std::chrono::seconds(60)) {
    if (sys::findProgram("xwininfo").empty()) {
      ADD_FAILURE() << "xwininfo (x11-utils) is not installed";
      return false;
    }
    // Asked at once and then every 150 ms: the window is most often up by the time a test asks.
    for (auto end = std::chrono::steady_clock::now() + limit;;) {
      if (xvfb.windowOrigin(name, left, top)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }

  Xvfb xvfb;
  std::filesystem::path dir;
  std::unique_ptr<sys::Child> program;
};

}  // namespace tavonel::testing

// The names every screen test writes with; a test file takes them with
// `using namespace tavonel::testing::screen;`.
namespace tavonel::testing::screen {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using tavonel::testing::Shot;
}  // namespace tavonel::testing::screen
