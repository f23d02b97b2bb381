#pragma once
// The real `tavonel` program on a private Xvfb, with the real engine beside it, as the program's tests
// of every area drive it: a private folder for the show, the data and the runtime files; starts with
// the engine's command log; the program's log; the processes it leaves; screenshots; keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/main/tests/desktop_window.h"
#include "app/session/project.h"
#include "app/web/tests/remote_client.h"
#include "app/window/tests/screen_grab.h"
#include "app/window/tests/xvfb.h"
#include "sys/process.h"
#include "sys/tests/free_port.h"
#include "sys/tests/temp_folder.h"
#include "app/shell/tests/crash_reports.h"
#include "app/shell/tests/occurrences.h"

namespace programtest {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// One process as /proc tells it.
struct Proc {
  int pid = 0, ppid = 0;
  std::string comm;
};

inline std::vector<Proc> processes() {
  std::vector<Proc> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat;
    try {
      std::getline(in, stat);
    } catch (const std::ios_base::failure&) {
      continue;  // it ended between the listing and the read: the read fails as "No such process"
    }
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    Proc p;
    p.pid = std::atoi(name.c_str());
    p.comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    rest >> state >> p.ppid;
    if (state == 'Z') continue;  // ended, only not reaped yet
    out.push_back(p);
  }
  return out;
}

inline std::vector<int> childrenOf(int parent, const std::string& comm) {
  std::vector<int> pids;
  for (const Proc& p : processes())
    if (p.ppid == parent && p.comm == comm) pids.push_back(p.pid);
  return pids;
}

// Seconds since midnight of a log line's local time stamp ("2024-05-01 12:34:56.789 [info] ...").
inline double stampOf(const std::string& line) {
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(line.c_str(), "%*d-%*d-%*d %d:%d:%lf", &h, &m, &s) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    data = dir / "data";
  }
  void TearDown() override {
    if (child && !child->ended()) child->kill();
    if (HasFailure()) shelltest::printCrashReports(data);
  }

  std::unique_ptr<sys::Child> start(const std::vector<std::string>& args, const fs::path& program,
                                    std::vector<std::pair<std::string, std::string>> env = {},
                                    std::vector<std::string> unset = {}) {
    sys::SpawnOptions o;
    o.unsetEnv = unset;
    o.env = {{"DISPLAY", xvfb.display}, {"TAVONEL_DATA_DIR", data.string()}, {"TAVONEL_BACKGROUND", "1"}, {"TAVONEL_TEST_DISPLAY", "1"},
             {"XDG_RUNTIME_DIR", (dir / "run").string()}};
    // The splash's six seconds and its finish are not what most of these tests look at; those that do
    // name their own.
    for (const auto& aid : {std::pair{"TAVONEL_SPLASH_LEAST", "0.5"}, std::pair{"TAVONEL_SPLASH_CUT", "1"}})
      if (std::none_of(env.begin(), env.end(), [&aid](const auto& kv) { return kv.first == aid.first; }))
        o.env.emplace_back(aid.first, aid.second);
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
  // The program with the engine's command log on; kept in `child` so a failing test still ends it.
  sys::Child& startLogged(const std::vector<std::string>& args = {}, const fs::path& program = builtProgram(),
                          std::vector<std::pair<std::string, std::string>> env = {}) {
    env.push_back({"TAVONEL_LOG_COMMANDS", "1"});
    child = start(args, program, env);
    return *child;
  }
  static fs::path builtProgram() { return fs::path(sys::exeFolder()) / "tavonel"; }
  static fs::path builtEngine() { return fs::path(sys::exeFolder()) / "tavonel-engine"; }
  // A built program set down in a folder of its own. A link where the folders share a disk: the program
  // is some hundred megabytes, and a copy of it cost a busy machine seconds of writing for each start.
  // Tests only unlink or replace what they placed, never write into it, so the build stays as built.
  static void place(const fs::path& built, const fs::path& at) {
    std::error_code ec;
    fs::create_hard_link(built, at, ec);
    if (ec) fs::copy_file(built, at);
  }

  std::string log() { return systest::readFile(data / "logs" / "tavonel.log"); }
  size_t count(const std::string& text) { return shelltest::occurrences(log(), text); }
  // The whole lines holding `text`, in order.
  std::vector<std::string> linesWith(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(log());
    for (std::string l; std::getline(s, l);)
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  // Waits (generously: the machine may be busy) until the log holds `text` at least `times` times.
  bool waitForLog(const std::string& text, size_t times = 1, std::chrono::seconds limit = 90s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (count(text) >= times) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 90s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  int enginePid(const sys::Child& program) {
    auto pids = childrenOf(program.pid(), "tavonel-engine");
    return pids.size() == 1 ? pids[0] : 0;
  }
  // A helper program on the test's display, its complaints dropped.
  sys::SpawnOptions quietOnDisplay() const { return {.err = sys::Stdio::Null, .env = {{"DISPLAY", xvfb.display}}}; }
  // The whole screen as RGBA pixels; false when no screenshot could be taken.
  bool screen(std::vector<std::uint8_t>& px, int& w, int& h) {
    return tavonel::testing::grabScreen(xvfb.display, dir / "screen.ppm", px, w, h);
  }
  // Pixels of the screen for which `match` (r, g, b) holds; -1 without a screenshot.
  long countPixels(const std::function<bool(int, int, int)>& match) {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    if (!screen(px, w, h)) return -1;
    long n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) n += match(px[i], px[i + 1], px[i + 2]) ? 1 : 0;
    return n;
  }
  // Presses a chord (xdotool names) in the program's window after giving it the keyboard. The keys are
  // held for 0.4 s: the interface reads which keys are down once a frame, so a tap shorter than a
  // frame of a busy machine would pass unseen.
  bool pressKeys(const std::string& chord) {
    xvfb.programWindowShown();
    const sys::SpawnOptions o = quietOnDisplay();
    auto c = sys::spawn({sys::findProgram("xdotool"), "search", "--name", tavonel::testing::kMainWindowTitle, "windowfocus", "--sync",
                         "keydown", chord, "sleep", "0.4", "keyup", chord, "sleep", "0.2"},
                        o);
    return c && (*c)->waitFor(30s) && (*c)->exitCode() == 0;
  }
  // A chord pressed and let go at once, all of it in the server's queue before the program reads it.
  bool tapKeys(const std::string& chord) {
    xvfb.programWindowShown();
    const sys::SpawnOptions o = quietOnDisplay();
    auto focus = sys::spawn({sys::findProgram("xdotool"), "search", "--name", tavonel::testing::kMainWindowTitle, "windowfocus", "--sync"}, o);
    if (!focus || !(*focus)->waitFor(30s) || (*focus)->exitCode() != 0) return false;
    auto c = sys::spawn({sys::findProgram("xdotool"), "key", "--delay", "0", chord, "sleep", "0.5"}, o);
    return c && (*c)->waitFor(30s) && (*c)->exitCode() == 0;
  }
  // Escape in a window that closes on it, held for 0.4 s. The window is focused in one call and the key
  // pressed in another that names no window: chained after the search, the release would go to the
  // window that is gone and fail, leaving Escape held on the display, and its repeats would then answer
  // whatever prompt comes next (the closing prompt with Cancel).
  void escapeIn(const std::string& title) {
    const sys::SpawnOptions k = quietOnDisplay();
    auto focus = sys::spawn({sys::findProgram("xdotool"), "search", "--name", title, "windowfocus", "--sync"}, k);
    if (!focus || !(*focus)->waitFor(30s) || (*focus)->exitCode() != 0) return;  // not there (yet)
    auto press = sys::spawn({sys::findProgram("xdotool"), "keydown", "Escape", "sleep", "0.4", "keyup", "Escape"}, k);
    if (press) (*press)->waitFor(30s);
  }
  // True once a screenshot of the whole screen shows the program's window drawn by the interface:
  // a large area of its background colour and the light pixels of its text.
  bool windowDrawn(std::chrono::seconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::vector<std::uint8_t> px;
      int w = 0, h = 0;
      if (screen(px, w, h)) {
        // The server's root is black; the window is dark grey with light text.
        size_t background = 0, light = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
          int lo = std::min({px[i], px[i + 1], px[i + 2]}), hi = std::max({px[i], px[i + 1], px[i + 2]});
          if (lo >= 8 && hi <= 48) ++background;
          if (lo > 150) ++light;
        }
        if (background > 100000 && light > 20) return true;
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  // An orderly end with 0 after the closing line; without the command log that is the last line.
  void expectOrderlyEnd(sys::Child& program, bool commandsLogged = false) {
    ASSERT_TRUE(program.waitFor(60s)) << log();
    EXPECT_EQ(program.exitCode(), 0);
    std::string l = log();
    ASSERT_GE(l.size(), 2u);
    size_t lastLine = commandsLogged ? 0 : l.rfind('\n', l.size() - 2);
    EXPECT_NE(l.find("[info] Tavonel native closing\n", lastLine == std::string::npos ? 0 : lastLine),
              std::string::npos)
        << l;
  }
  // Asked to end, the program is gone within a minute with exit code 0.
  static void terminateAndExpectExitZero(sys::Child& program) {
    program.terminate();
    ASSERT_TRUE(program.waitFor(60s));
    EXPECT_EQ(program.exitCode(), 0);
  }
  void closeAndExpectOrderlyEnd(sys::Child& program) {
    program.terminate();
    expectOrderlyEnd(program);
  }
  // After the program ended: the engine got "quit" after the closing line, and neither it, nor its
  // ffmpeg children, nor their shared memory or pipes are left.
  void expectNothingLeft(int engine, const std::vector<int>& sources) {
    const std::string l = log();
    const size_t closing = l.find("[info] Tavonel native closing\n");
    ASSERT_NE(closing, std::string::npos) << l;
    EXPECT_NE(l.find("-> engine: {\"cmd\":\"quit\"}", closing), std::string::npos) << l;
    for (int pid : sources) EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "ffmpeg " << pid;
    EXPECT_TRUE(waitFor([&] { return !fs::exists("/proc/" + std::to_string(engine)); }, 10s)) << "engine " << engine;
    const std::string mark = std::to_string(engine);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.rfind("tavn-" + mark, 0) == 0 || name.find("-tex-" + mark + "-") != std::string::npos) << name;
    }
    for (const auto& e : fs::recursive_directory_iterator(dir / "run", ec))
      EXPECT_FALSE(e.is_fifo()) << e.path();
  }
  // A project of `n` generated test pictures, which the engine reads through ffmpeg.
  fs::path writeShow(const std::string& name, int n, const std::string& graph = "testsrc2=size=320x180:rate=25") {
    json inputs = json::array();
    for (int i = 0; i < n; ++i)
      inputs.push_back({{"id", "in" + std::to_string(i + 1)}, {"kind", "test"}, {"name", "Bars " + std::to_string(i + 1)},
                        {"graph", graph}});
    return writeWorkProject(name, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", n > 1 ? 1 : 0}});
  }
  // The project `doc` at work/<name>.tvn, as this version saves it.
  fs::path writeWorkProject(const std::string& name, const json& doc) {
    const fs::path p = dir / "work" / (name + ".tvn");
    tavonel::writeProjectFile(p, doc, "3.0.2");
    return p;
  }
  // Runs ffmpeg quietly with these arguments; true when it made its file.
  static bool ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {sys::findProgram("ffmpeg"), "-v", "error", "-y"});
    sys::SpawnOptions o{.err = sys::Stdio::Null};
    auto c = sys::spawn(args, o);
    return c && (*c)->waitFor(60s) && (*c)->exitCode() == 0;
  }
  // A silent clip of `seconds` seconds of the lavfi picture `graph` at `out` (a path or an ffmpeg URL).
  static bool makeClip(const std::string& out, const std::string& graph, int seconds) {
    return ffmpeg({"-f", "lavfi", "-i", graph, "-t", std::to_string(seconds), "-pix_fmt", "yuv420p", out});
  }
  void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  // Share of the pixels of the screen's rectangle (x0, y0)-(x1, y1) for which `match` (r, g, b) holds;
  // -1 without a screenshot that holds the rectangle.
  double shareOf(int x0, int y0, int x1, int y1, const std::function<bool(int, int, int)>& match) {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    if (!screen(px, w, h) || w < x1 || h < y1) return -1.0;
    long n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
        n += match(px[i], px[i + 1], px[i + 2]) ? 1 : 0;
      }
    return static_cast<double>(n) / ((x1 - x0) * (y1 - y0));
  }
  // Share of the Program monitor's pixels (the right one above the transition bar) that match, in the
  // main window wherever it is on the screen; -1 while the window is not there.
  double onProgram(const std::function<bool(int, int, int)>& match) {
    int left = 0, top = 0;
    if (!xvfb.windowOrigin(tavonel::testing::kMainWindowTitle, left, top)) return -1.0;
    return shareOf(left + 990, top + 70, left + 1540, top + 390, match);
  }
  // The settings file as the program last wrote it; a discarded value while it cannot be read.
  json savedSettings() {
    std::ifstream in(data / "settings.json");
    return json::parse(in, nullptr, false);
  }

  tavonel::testing::Xvfb xvfb;
  // The hand-over socket lives below it: the folder's short name keeps its path within a socket's limit.
  systest::TempFolder folder{"tvp"};
  fs::path dir = folder.path, data;
  std::unique_ptr<sys::Child> child;
};

}  // namespace programtest

// The names the cases of every area use.
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using programtest::childrenOf;
using programtest::ProgramTest;
using programtest::stampOf;
using systest::freePort;
using webtest::httpExchange;
using webtest::httpGet;
using webtest::remoteLogin;
