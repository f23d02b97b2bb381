// The real `tavonel` program on a private Xvfb, with the real engine beside it: start-up with its
// settings and session, the engine's handshake, supervision and restarts, device loss, pacing, and
// closing with nothing left behind.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "app/graphics/tests/designer_title.h"
#include "app/main/tests/close_window.h"
#include "app/ptz/tests/udp_camera.h"
#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/xvfb.h"
#include "sys/base64.h"
#include "sys/lines.h"
#include "sys/process.h"
#include "sys/tests/free_port.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// One process as /proc tells it.
struct Proc {
  int pid = 0, ppid = 0;
  std::string comm;
};

std::vector<Proc> processes() {
  std::vector<Proc> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat;
    std::getline(in, stat);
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

std::vector<int> childrenOf(int parent, const std::string& comm) {
  std::vector<int> pids;
  for (const Proc& p : processes())
    if (p.ppid == parent && p.comm == comm) pids.push_back(p.pid);
  return pids;
}

// Seconds since midnight of a log line's local time stamp ("2024-05-01 12:34:56.789 [info] ...").
double stampOf(const std::string& line) {
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(line.c_str(), "%*d-%*d-%*d %d:%d:%lf", &h, &m, &s) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

using systest::freePort;

// The whole answer to one request on 127.0.0.1; empty when nothing answers.
std::string httpExchange(int port, const std::string& req) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

std::string httpGet(int port, const std::string& path, const std::string& headers = "") {
  return httpExchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
}

// Signs in to the web remote with its PIN; the "Cookie:" header line that carries the session, or ""
// when no session cookie came back (the response is then in `reply`).
std::string remoteLogin(int port, const std::string& pin, std::string* reply = nullptr) {
  const std::string body = "{\"pin\":\"" + pin + "\"}";
  const std::string login = httpExchange(port, "POST /api/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                               "Content-Type: application/json\r\nContent-Length: " +
                                                   std::to_string(body.size()) + "\r\n\r\n" + body);
  if (reply) *reply = login;
  const size_t at = login.find("Set-Cookie: pdr=");
  if (at == std::string::npos) return {};
  return "Cookie: " + login.substr(at + 12, login.find(';', at) - at - 12) + "\r\n";
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    // Short: the hand-over socket lives below it, and socket paths are limited to 107 bytes.
    static int serial = 0;
    dir = fs::temp_directory_path() / ("tvp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(dir);
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    data = dir / "data";
  }
  void TearDown() override {
    if (child && !child->ended()) child->kill();
    fs::remove_all(dir);
  }

  std::unique_ptr<sys::Child> start(const std::vector<std::string>& args, const fs::path& program,
                                    std::vector<std::pair<std::string, std::string>> env = {},
                                    std::vector<std::string> unset = {}) {
    sys::SpawnOptions o;
    o.unsetEnv = unset;
    o.env = {{"DISPLAY", xvfb.display}, {"TAVONEL_DATA_DIR", data.string()}, {"TAVONEL_BACKGROUND", "1"},
             {"XDG_RUNTIME_DIR", (dir / "run").string()}};
    // The splash's six seconds are not what most of these tests look at; those that do name their own.
    if (std::none_of(env.begin(), env.end(), [](const auto& kv) { return kv.first == "TAVONEL_SPLASH_LEAST"; }))
      o.env.emplace_back("TAVONEL_SPLASH_LEAST", "0.5");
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
  // The whole screen as RGBA pixels; false when no screenshot could be taken.
  bool screen(std::vector<std::uint8_t>& px, int& w, int& h) {
    const fs::path shot = dir / "screen.png";
    sys::SpawnOptions o;
    o.env = {{"DISPLAY", xvfb.display}};
    o.err = sys::Stdio::Null;
    auto c = sys::spawn({sys::findProgram("import"), "-window", "root", shot.string()}, o);
    std::vector<std::uint8_t> bytes;
    return c && (*c)->waitFor(30s) && (*c)->exitCode() == 0 && tavonel::readFileBytes(shot.string(), bytes) &&
           tavonel::decodeImage(bytes, px, w, h);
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
    sys::SpawnOptions o;
    o.env = {{"DISPLAY", xvfb.display}};
    o.err = sys::Stdio::Null;
    auto c = sys::spawn({sys::findProgram("xdotool"), "search", "--name", "^Tavonel", "windowfocus", "--sync",
                         "keydown", chord, "sleep", "0.4", "keyup", chord, "sleep", "0.2"},
                        o);
    return c && (*c)->waitFor(30s) && (*c)->exitCode() == 0;
  }
  // A chord pressed and let go at once, all of it in the server's queue before the program reads it.
  bool tapKeys(const std::string& chord) {
    sys::SpawnOptions o;
    o.env = {{"DISPLAY", xvfb.display}};
    o.err = sys::Stdio::Null;
    auto focus = sys::spawn({sys::findProgram("xdotool"), "search", "--name", "^Tavonel", "windowfocus", "--sync"}, o);
    if (!focus || !(*focus)->waitFor(30s) || (*focus)->exitCode() != 0) return false;
    auto c = sys::spawn({sys::findProgram("xdotool"), "key", "--delay", "0", chord, "sleep", "0.5"}, o);
    return c && (*c)->waitFor(30s) && (*c)->exitCode() == 0;
  }
  // Escape in a window that closes on it, held for 0.4 s. The window is focused in one call and the key
  // pressed in another that names no window: chained after the search, the release would go to the
  // window that is gone and fail, leaving Escape held on the display, and its repeats would then answer
  // whatever prompt comes next (the closing prompt with Cancel).
  void escapeIn(const std::string& title) {
    sys::SpawnOptions k;
    k.env = {{"DISPLAY", xvfb.display}};
    k.err = sys::Stdio::Null;
    auto focus = sys::spawn({sys::findProgram("xdotool"), "search", "--name", title, "windowfocus", "--sync"}, k);
    if (!focus || !(*focus)->waitFor(30s) || (*focus)->exitCode() != 0) return;  // not there (yet)
    auto press = sys::spawn({sys::findProgram("xdotool"), "keydown", "Escape", "sleep", "0.4", "keyup", "Escape"}, k);
    if (press) (*press)->waitFor(30s);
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
    const fs::path p = dir / "work" / (name + ".tvn");
    tavonel::writeProjectFile(p, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", n > 1 ? 1 : 0}},
                              "3.0.2");
    return p;
  }
  // Runs ffmpeg quietly with these arguments; true when it made its file.
  static bool ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {sys::findProgram("ffmpeg"), "-v", "error", "-y"});
    sys::SpawnOptions o;
    o.err = sys::Stdio::Null;
    auto c = sys::spawn(args, o);
    return c && (*c)->waitFor(60s) && (*c)->exitCode() == 0;
  }
  void writeText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  tavonel::testing::Xvfb xvfb;
  fs::path dir, data;
  std::unique_ptr<sys::Child> child;
};

}  // namespace

TEST_F(ProgramTest, StartsShowsItsWindowAndClosesInOrder) {
  auto first = start({}, builtProgram());
  ASSERT_TRUE(first);
  ASSERT_TRUE(waitForLog("[info] Tavonel 3.0.2 starting\n"));
  ASSERT_TRUE(waitForLog("[info] data folder: " + data.string() + "\n"));
  ASSERT_TRUE(windowDrawn()) << log();
  EXPECT_LT(log().find("Tavonel 3.0.2 starting"), log().find("data folder: "));
  // Who it runs as, in this system's words.
  ASSERT_TRUE(waitForLog(::geteuid() == 0 ? "[info] running as root\n" : "[info] running as user ")) << log();
  EXPECT_EQ(log().find("integrity"), std::string::npos);
  closeAndExpectOrderlyEnd(*first);
}

TEST_F(ProgramTest, StartsTheEngineSendsItsHandshakePacesFramesAndClosesLeavingNothing) {
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("-> engine: {\"cmd\":\"fit_mode\",\"mode\":\"fill\"}")) << log();
  ASSERT_TRUE(waitForLog("[info] GPU: ")) << log();
  // The log names the renderer that runs here; the engine's event keeps its wire form.
  EXPECT_NE(log().find("[info] GPU: Tavonel software rasteriser\n"), std::string::npos) << log();
  const std::string l = log();
  const char* const handshake[] = {
      "-> engine: {\"cmd\":\"previews\",\"fps\":15,\"height\":270,\"width\":480}\n",
      "-> engine: {\"cmd\":\"switcher_start\",\"fps_den\":1,\"fps_num\":30,\"monitor_fps\":30}\n",
      "-> engine: {\"cmd\":\"monitor_textures\"}\n",
      "-> engine: {\"cmd\":\"thumb_textures\"}\n",
      "-> engine: {\"cmd\":\"fit_mode\",\"mode\":\"fill\"}\n",
  };
  size_t at = 0;
  for (const char* line : handshake) {
    const size_t found = l.find(line);
    ASSERT_NE(found, std::string::npos) << line << l;
    EXPECT_GT(found, at) << "out of order: " << line;
    at = found;
  }
  EXPECT_EQ(count("\"cmd\":\"previews\""), 1u);
  EXPECT_EQ(count("[info] pictures that are not 16:9: fill\n"), 1u);
  ASSERT_TRUE(windowDrawn()) << log();

  // Frames come no faster than one per 16.6 ms: at most about 600 in the first 10 s.
  ASSERT_TRUE(waitForLog("[info] ui frames (10 s): ")) << log();
  const std::string timing = linesWith("ui frames (10 s): ").front();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(timing, m, std::regex(R"(ui frames \(10 s\): (\d+), period p50 ([0-9.]+) / p95)")))
      << timing;
  EXPECT_GT(std::stoi(m[1]), 0);
  EXPECT_LE(std::stoi(m[1]), 610) << timing;
  EXPECT_GE(std::stod(m[2]), 16.0) << timing;

  const int engine = enginePid(program);
  ASSERT_NE(engine, 0);
  // The graphics renderer runs beside the engine, and closing takes it and its browser away too.
  ASSERT_TRUE(waitForLog("[info] graphics host ready")) << log();
  const std::vector<int> renderer = childrenOf(program.pid(), "tavonel-gfx");
  ASSERT_EQ(renderer.size(), 1u);
  const std::vector<int> browser = childrenOf(renderer[0], "chromium");
  EXPECT_FALSE(browser.empty());
  ASSERT_TRUE(closeWindow(xvfb.display, "Tavonel"));
  expectOrderlyEnd(program, true);
  expectNothingLeft(engine, {});
  std::vector<int> gone = browser;
  gone.push_back(renderer[0]);
  for (int pid : gone)
    EXPECT_TRUE(waitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 10s)) << "renderer " << pid;
}

TEST_F(ProgramTest, AProjectOnTheCommandLineOpensItsInputsAndTheNextStartRestoresThem) {
  const fs::path show = writeShow("Sunday", 2);
  sys::Child& program = startLogged({show.string()});
  ASSERT_TRUE(waitForLog("[info] project opened: " + show.string() + " (2 inputs)\n")) << log();
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"", 2)) << log();
  int engine = 0;
  std::vector<int> sources;
  ASSERT_TRUE(waitFor([&] {
    engine = enginePid(program);
    sources = childrenOf(engine, "ffmpeg");
    return engine != 0 && sources.size() == 2;
  })) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
  expectNothingLeft(engine, sources);

  // The next start without a file resumes the same show.
  sys::Child& again = startLogged();
  ASSERT_TRUE(waitForLog("[info] session restored: 2 inputs, project \"Sunday\"\n")) << log();
  ASSERT_TRUE(waitFor([&] { return childrenOf(enginePid(again), "ffmpeg").size() == 2; })) << log();
  again.terminate();
  ASSERT_TRUE(again.waitFor(60s));
  EXPECT_EQ(again.exitCode(), 0);
}

TEST_F(ProgramTest, AKilledEngineComesBackWithItsInputsUntilItKeepsStopping) {
  const fs::path show = writeShow("Evening", 2);
  sys::Child& program = startLogged({show.string()});
  for (int kill = 1; kill <= 3; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int engine = 0;
    ASSERT_TRUE(waitFor([&] {
      engine = enginePid(program);
      return engine != 0 && childrenOf(engine, "ffmpeg").size() == 2;
    })) << log();
    ASSERT_EQ(::kill(engine, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForLog("[warn] restarting the engine (try 1)\n", static_cast<size_t>(kill))) << log();
    int next = 0;
    ASSERT_TRUE(waitFor([&] {
      next = enginePid(program);
      return next != 0 && next != engine && childrenOf(next, "ffmpeg").size() == 2;
    })) << log();
    const double back = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    std::printf("kill %d: inputs back %.2f s after the kill\n", kill, back);
    // The first start attempt comes 1.5 s after the exit was noticed; then the handshake again.
    const auto stopped = linesWith("engine stopped unexpectedly (exit code 137, signal 9)");
    const auto restarting = linesWith("restarting the engine (try 1)");
    ASSERT_EQ(stopped.size(), static_cast<size_t>(kill));
    ASSERT_EQ(restarting.size(), static_cast<size_t>(kill));
    EXPECT_GE(stampOf(restarting.back()) - stampOf(stopped.back()), 1.45);
    EXPECT_TRUE(waitForLog("[info] engine restarted\n", static_cast<size_t>(kill))) << log();
    EXPECT_TRUE(waitForLog("\"cmd\":\"previews\"", static_cast<size_t>(kill) + 1)) << log();
  }
  // The fourth exit within a minute: no more restarts.
  int engine = 0;
  ASSERT_TRUE(waitFor([&] { return (engine = enginePid(program)) != 0 && childrenOf(engine, "ffmpeg").size() == 2; }));
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  ASSERT_TRUE(waitForLog("[error] the engine keeps stopping; not restarting it again\n")) << log();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(enginePid(program), 0);
  EXPECT_EQ(count("restarting the engine (try"), 3u);
  ASSERT_TRUE(windowDrawn()) << log();
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s));
  EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ProgramTest, FailedEngineStartsBackOffAndThenGiveUp) {
  // The program and an engine alone in a folder, so the engine can be taken away.
  const fs::path alone = dir / "alone";
  fs::create_directories(alone);
  place(builtProgram(), alone / "tavonel");
  place(builtEngine(), alone / "tavonel-engine");
  sys::Child& program = startLogged({}, alone / "tavonel");
  ASSERT_TRUE(waitForLog("[info] GPU: ")) << log();
  int engine = 0;
  ASSERT_TRUE(waitFor([&] { return (engine = enginePid(program)) != 0; }));
  // What is left where the engine was cannot be run.
  fs::remove(alone / "tavonel-engine");
  writeText(alone / "tavonel-engine", "not a program\n");
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  ASSERT_TRUE(waitForLog("the engine did not start again: ", 3, 120s)) << log();
  const auto failures = linesWith("the engine did not start again: ");
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_NE(failures[0].find("the engine could not start (error 13)"), std::string::npos) << failures[0];
  // The attempts (logged as they begin, before the start is tried) come 3 s and then 4.5 s apart.
  const auto attempts = linesWith("restarting the engine (try ");
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_GE(stampOf(attempts[1]) - stampOf(attempts[0]), 2.9);
  EXPECT_GE(stampOf(attempts[2]) - stampOf(attempts[1]), 4.4);
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(count("restarting the engine (try"), 3u);
  EXPECT_EQ(count("the engine did not start again: "), 3u);
  EXPECT_TRUE(windowDrawn()) << log();
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s));
  EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ProgramTest, ADamagedSettingsFileFallsBackToItsBackupAndIsKept) {
  writeText(data / "settings.json", "{\"video\": {\"fitMode\": ");
  writeText(data / "settings.bak.json",
            R"({"importedElectron": true, "language": "en", "video": {"fitMode": "fit"}})");
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("[warn] settings: The file is damaged (not valid JSON). Trying the backup.\n")) << log();
  ASSERT_TRUE(waitForLog("[warn] settings.json was unreadable; restored settings.bak.json\n")) << log();
  // The backup's settings are in force, and nothing of the damaged file is lost.
  ASSERT_TRUE(waitForLog("-> engine: {\"cmd\":\"fit_mode\",\"mode\":\"fit\"}")) << log();
  const auto aside = linesWith("[warn] settings.json could not be read; it is kept as settings.unreadable-");
  ASSERT_EQ(aside.size(), 1u) << log();
  std::ifstream kept(data / aside[0].substr(aside[0].find("settings.unreadable-")));
  std::string keptText((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(keptText, "{\"video\": {\"fitMode\": ");
  EXPECT_TRUE(windowDrawn()) << log();
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s));
  EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ProgramTest, SettingsAndProjectsOfWrongTypesNeverStopTheStart) {
  writeText(data / "settings.json",
            R"({"video": "4K", "theme": 7, "accent": [1], "language": 5, "recentProjects": "none",
                "inputs": {"a": 1}, "programIndex": "x", "project": 12, "projectDirty": "yes", "switcher": [],
                "mixer": 3, "outputs": "x", "inputTabs": 5, "importedElectron": "no", "systemCheck": []})");
  writeText(dir / "work" / "odd.tvn",
            R"({"format": "quillharbour-project", "version": "one", "savedAt": 5,
                "setup": {"inputs": [7, "x", {"kind": 3, "name": []}, {"kind": "test", "graph": 5},
                                     {"kind": "url", "url": ["a"], "file": "yes"}],
                          "programIndex": "a", "previewIndex": {}, "mixer": "m", "graphics": 4}})");
  sys::Child& program = startLogged({(dir / "work" / "odd.tvn").string()});
  ASSERT_TRUE(waitForLog("-> engine: {\"cmd\":\"fit_mode\"")) << log();
  EXPECT_TRUE(windowDrawn()) << log();
  EXPECT_FALSE(program.poll());
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s)) << log();
  EXPECT_EQ(program.exitCode(), 0) << log();
}

// A full-screen Program output goes to the engine's own display window; Escape there switches it off
// for good. With the camera test aid on, Program reaches a host reading the virtual camera.
TEST_F(ProgramTest, ScreenOutputsOpenEngineWindowsAndProgramFeedsTheCamera) {
  writeText(data / "settings.json",
            R"({"importedElectron": true, "language": "en", "systemCheck": [],
                "outputs": [{"id": "o1", "enabled": true, "display": 1, "name": "Stage"},
                            {"id": "o2", "enabled": true, "display": 9, "name": "Gone"}]})");
  // Outputs belong to the show: one switched off leaves it changed, and closing asks (answered "Don't save").
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_VCAM_TEST", "1"}, {"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("[info] screen output o1|1: program on display 1 (0,0,1920x1080), drawn by the engine\n"))
      << log();
  ASSERT_TRUE(waitForLog(R"(-> engine: {"cmd":"display_open","height":1080,"id":"o1|1","preview":false,)")) << log();
  EXPECT_EQ(count("screen output o2"), 0u) << "a disconnected display shows nothing";
  ASSERT_TRUE(waitForLog("[info] Tavonel Video camera on (the camera is not registered on this PC)\n")) << log();

  // A host showing the camera gets Program at camera size.
  sys::SpawnOptions o;
  o.out = sys::Stdio::Pipe;
  o.env = {{"XDG_RUNTIME_DIR", (dir / "run").string()}};
  auto host = sys::spawn({sys::exeFolder() + "/tavonel-vcam-check", "TavonelVirtualCam_v1", "2", "60000"}, o);
  ASSERT_TRUE(host) << host.error;
  sys::LineReader lines((*host)->stdoutFd());
  std::string line;
  ASSERT_EQ(lines.next(line), sys::LineReader::Status::Line);
  ASSERT_EQ(line, "ready");
  ASSERT_EQ(lines.next(line), sys::LineReader::Status::Line) << log();
  EXPECT_NE(line.find(" 1280x720 "), std::string::npos) << line;
  EXPECT_NE(line.find(" rate 30/1"), std::string::npos) << line;
  ASSERT_TRUE(waitForLog("[info] Tavonel Video camera: an app is showing it\n")) << log();
  (*host)->kill();
  (*host)->wait();

  if (!sys::findProgram("xdotool").empty()) {
    ASSERT_TRUE(waitFor([&] {
      escapeIn("^Tavonel Output$");
      return waitForLog("[info] screen output \"Stage\" closed with Escape: switched off\n", 1, 5s);
    })) << log();
    ASSERT_TRUE(waitFor([&] {
      std::ifstream in(data / "settings.json");
      const json saved = json::parse(in, nullptr, false);
      return saved.is_object() && saved["outputs"].is_array() && saved["outputs"][0].value("enabled", true) == false;
    }));
    ASSERT_TRUE(waitForLog(R"(-> engine: {"cmd":"display_close","id":"o1|1"})")) << log();
    EXPECT_EQ(count(R"("cmd":"display_open")"), 1u) << "switched off, it does not come back";
  }
  ASSERT_TRUE(waitForLog("[info] splash window closed\n")) << log();  // a close before the window shows is lost
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s)) << log();
  EXPECT_EQ(program.exitCode(), 0) << log();
}

// Escape pressed in the main window switches off the full-screen output that covers the screen the
// window is on, and says how to have it back.
TEST_F(ProgramTest, EscapeInTheMainWindowSwitchesOffTheOutputCoveringItsScreen) {
  if (sys::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  writeText(data / "settings.json",
            R"({"importedElectron": true, "language": "en", "systemCheck": [],
                "outputs": [{"id": "o1", "enabled": true, "display": 1, "name": "Stage"}]})");
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog(R"(-> engine: {"cmd":"display_open","height":1080,"id":"o1|1","preview":false,)")) << log();
  ASSERT_TRUE(waitForLog("[info] splash window closed\n")) << log();
  ASSERT_TRUE(waitFor([&] {
    escapeIn("^Tavonel$");
    return waitForLog("[info] screen output \"Stage\" closed with Escape (it covered the screen): switched off\n", 1, 5s);
  })) << log();
  ASSERT_TRUE(waitForLog(R"(-> engine: {"cmd":"display_close","id":"o1|1"})")) << log();
  ASSERT_TRUE(waitFor([&] {
    std::ifstream in(data / "settings.json");
    const json saved = json::parse(in, nullptr, false);
    return saved.is_object() && saved["outputs"].is_array() && saved["outputs"][0].value("enabled", true) == false;
  })) << log();
  EXPECT_EQ(count(R"("cmd":"display_open")"), 1u) << "switched off, it does not come back";
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s)) << log();
  EXPECT_EQ(program.exitCode(), 0) << log();
}

TEST_F(ProgramTest, ScreenOutputsOfItsOwnShowProgramAndTheMultiviewUntilEscapeSwitchesThemOff) {
  if (sys::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  writeText(data / "settings.json", R"({"importedElectron": true, "language": "en", "systemCheck": []})");
  // Outputs belong to the show: the project carries them.
  const fs::path show = dir / "work" / "Outputs.tvn";
  json inputs = json::array();
  for (const char* colour : {"red", "blue"})
    inputs.push_back({{"id", std::string("in-") + colour}, {"kind", "test"}, {"name", colour},
                      {"graph", std::string("color=c=") + colour + ":size=320x180:rate=25"}});
  const json outputs = json::parse(R"([
      {"id": "o1", "enabled": true, "display": 1, "name": "Stage", "mode": "window", "source": "program", "labels": true},
      {"id": "o2", "enabled": true, "display": 1, "name": "Wall", "source": "multiview"}])");
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}, {"outputs", outputs}},
                            "3.0.2");
  sys::Child& program = startLogged({show.string()}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("[info] screen output o1|1: program on display 1 (320,160,1280x760, window)\n")) << log();
  ASSERT_TRUE(waitForLog("[info] screen output o2|1: multiview on display 1 (0,0,1920x1080, full screen)\n")) << log();
  EXPECT_EQ(count("\"cmd\":\"display_open\""), 0u) << "neither is the engine's to show";

  // Share of the pixels inside a rectangle of the screen that match.
  const auto share = [&](int x0, int y0, int x1, int y1, const std::function<bool(int, int, int)>& match) {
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
  };
  const auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
  const auto blue = [](int r, int g, int b) { return b > 200 && r < 60 && g < 60; };
  // The full-screen multiview lies over everything: Preview (blue) left, Program (red) right, the
  // inputs' tiles below them.
  EXPECT_TRUE(waitFor([&] { return share(1000, 40, 1880, 450, red) > 0.9 && share(40, 40, 900, 450, blue) > 0.9; }, 60s))
      << log();
  EXPECT_GT(share(20, 560, 440, 760, red), 0.8) << "input 1's tile";

  ASSERT_TRUE(waitFor([&] {
    escapeIn("Wall \\(Multiview\\)$");
    return waitForLog("[info] screen output \"Wall\" closed", 1, 5s);
  })) << log();

  // Under it, the windowed output: Program below a 40-high title bar, in the middle of the screen.
  EXPECT_TRUE(waitFor([&] { return share(340, 220, 1580, 880, red) > 0.85; }, 60s)) << log();
  EXPECT_LT(share(330, 161, 1590, 199, red), 0.05) << "the title bar";
  ASSERT_TRUE(waitFor([&] {
    escapeIn("Stage \\(Program\\)$");
    return waitForLog("[info] screen output \"Stage\" closed: switched off\n", 1, 5s);
  })) << log();
  EXPECT_TRUE(waitFor([&] { return share(340, 220, 1580, 880, red) < 0.5; }, 30s)) << "the window went";
  EXPECT_EQ(count("[info] screen output \"Stage\" closed"), 1u) << log();
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s)) << log();
  EXPECT_EQ(program.exitCode(), 0) << log();
}

TEST_F(ProgramTest, ClosingWithUnsavedChangesAsksOnceAndThenCloses) {
  // The last run left a show with unsaved changes; a test copy answers the prompt with "Don't save".
  writeText(data / "settings.json",
            R"({"importedElectron": true, "language": "en", "project": null, "projectDirty": true,
                "inputs": [{"id": "in1", "kind": "test", "name": "Bars", "graph": "smptebars"}]})");
  auto program = start({}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(program);
  ASSERT_TRUE(waitForLog("[info] session restored: 1 inputs, project \"Untitled\"\n")) << log();
  ASSERT_TRUE(windowDrawn()) << log();
  program->terminate();
  std::this_thread::sleep_for(300ms);
  program->terminate();  // a second close while the prompt is up
  ASSERT_TRUE(program->waitFor(60s)) << log();
  EXPECT_EQ(program->exitCode(), 0);
  EXPECT_EQ(count("[info] test copy: answered \"Save your changes?\" with Don't save\n"), 1u) << log();
  EXPECT_EQ(count("[info] Tavonel native closing\n"), 1u);
}

// A close asked for while the program is still starting (before its window exists, and while the
// splash still hides it) is kept: once the window is there it closes, asking first about unsaved changes.
TEST_F(ProgramTest, ACloseBeforeTheWindowShowsIsCarriedOutOnceItDoes) {
  for (const bool dirty : {false, true}) {
    SCOPED_TRACE(dirty ? "unsaved changes" : "nothing unsaved");
    writeText(data / "settings.json",
              std::string(R"({"importedElectron": true, "language": "en", "systemCheck": [], "project": null, "projectDirty": )") +
                  (dirty ? "true" : "false") +
                  R"(, "inputs": [{"id": "in1", "kind": "test", "name": "Bars", "graph": "smptebars"}]})");
    fs::remove(data / "logs" / "tavonel.log");
    auto program = start({}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}, {"TAVONEL_SPLASH_LEAST", "6"}});
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitForLog("[info] splash window started\n")) << log();
    program->terminate();
    ASSERT_TRUE(program->waitFor(90s)) << log();
    EXPECT_EQ(program->exitCode(), 0) << log();
    EXPECT_EQ(count("[info] Tavonel native closing\n"), 1u) << log();
    EXPECT_EQ(count("[info] test copy: answered \"Save your changes?\" with Don't save\n"), dirty ? 1u : 0u) << log();
  }
}

TEST_F(ProgramTest, ASecondStartHandsItsFileToTheFirst) {
  auto first = start({}, builtProgram());
  ASSERT_TRUE(first);
  ASSERT_TRUE(windowDrawn()) << log();
  fs::create_directories(dir / "work" / "shows");
  tavonel::writeProjectFile(dir / "work" / "shows" / "Sunday service.tvn",
                            json{{"inputs", {{{"id", "in1"}, {"kind", "test"}, {"name", "Bars"}, {"graph", "smptebars"}}}}},
                            "3.0.2");
  auto second = start({"--background", "shows/Sunday service.tvn"}, builtProgram());
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->waitFor(60s));
  EXPECT_EQ(second->exitCode(), 0);
  std::string path = (dir / "work" / "shows" / "Sunday service.tvn").string();
  EXPECT_TRUE(waitForLog("another Tavonel is running for this data folder: handed it over (" + path + ")\n"));
  EXPECT_TRUE(waitForLog("[info] file handed over by another start: " + path + "\n")) << log();
  // Nothing was changed in the first, so the handed project opens without a question.
  EXPECT_TRUE(waitForLog("[info] project opened: " + path + " (1 inputs)\n")) << log();
  EXPECT_EQ(count("Tavonel 3.0.2 starting"), 2u);  // both starts wrote to the one log
  closeAndExpectOrderlyEnd(*first);
}

TEST_F(ProgramTest, WithoutAUsableEngineItSaysWhyAndKeepsRunning) {
  struct Row {
    const char* name;
    bool placeEngine;  // a file where the engine should be, that cannot be run
    const char* logLine;
  };
  const Row rows[] = {
      {"missing", false, "[error] engine not found in "},
      {"not executable", true, "tavonel-engine: Permission denied (os error 13)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path alone = dir / "alone" / (r.placeEngine ? "noexec" : "missing");
    fs::create_directories(alone);
    place(builtProgram(), alone / "tavonel");
    if (r.placeEngine) writeText(alone / "tavonel-engine", "#!/bin/sh\nexit 0\n");
    fs::remove_all(data);
    auto program = start({}, alone / "tavonel");
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitForLog(r.logLine)) << log();
    EXPECT_TRUE(windowDrawn()) << log();
    EXPECT_EQ(count("restarting the engine"), 0u);
    closeAndExpectOrderlyEnd(*program);
  }
}

TEST_F(ProgramTest, DeviceLossRebuildsTheInterfaceAndRestartsTheEngineQuietly) {
  // Its wordmark beside it, which must come back on every new device.
  const fs::path alone = dir / "alone";
  fs::create_directories(alone / "assets" / "branding");
  place(builtProgram(), alone / "tavonel");
  place(builtEngine(), alone / "tavonel-engine");
  std::vector<std::uint8_t> mark(64 * 16 * 4, 255);
  ASSERT_EQ(tavonel::savePng((alone / "assets" / "branding" / "Tavonel_Main1.png").string(), mark.data(), 64, 16), "");
  sys::Child& program = startLogged({}, alone / "tavonel", {{"TAVONEL_GPU_RESET_TEST", "8"}});
  ASSERT_TRUE(waitForLog("[error] graphics device lost (TAVONEL_GPU_RESET_TEST); making it again\n")) << log();
  ASSERT_TRUE(waitForLog("[info] engine restarted\n")) << log();
  EXPECT_TRUE(waitForLog("\"cmd\":\"previews\"", 2)) << log();
  EXPECT_LT(log().find("graphics device lost"), log().find("restarting the engine (try 1)"));
  EXPECT_TRUE(windowDrawn()) << log();
  EXPECT_EQ(count("no graphics device after the reset"), 0u);
  EXPECT_EQ(count("wordmark could not be"), 0u);
  EXPECT_EQ(count("engine stopped unexpectedly"), 0u);
  program.terminate();
  ASSERT_TRUE(program.waitFor(60s));
  EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ProgramTest, WithoutADisplayItEndsWithOneAndSaysWhy) {
  auto c = start({}, builtProgram(), {}, {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->waitFor(60s));
  EXPECT_EQ(c->exitCode(), 1);
  EXPECT_EQ(count("[error] Direct3D 11 could not start\n"), 1u) << log();
  EXPECT_EQ(count("Tavonel native closing"), 0u);
}

TEST_F(ProgramTest, TheSplashShowsDuringStartUpAndTheWindowOnlyAfterIt) {
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("[info] splash window started\n")) << log();
  ASSERT_TRUE(waitForLog("[info] splash window closed\n")) << log();
  EXPECT_TRUE(windowDrawn()) << log();
  const std::string l = log();
  EXPECT_LT(l.find("splash window started"), l.find("Program: ")) << l;
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, ACrashLeavesAReportAndTheNextStartTellsOfItOnce) {
  {
    sys::Child& crashing = startLogged({}, builtProgram(), {{"TAVONEL_CRASH_TEST", "1"}});
    ASSERT_TRUE(crashing.waitFor(120s)) << log();
    EXPECT_NE(crashing.exitCode(), 0);
  }
  ASSERT_TRUE(fs::exists(data / "crashes" / "last-crash.txt")) << log();
  EXPECT_EQ(count("CRASH:"), 1u) << log();
  sys::Child& again = startLogged();
  ASSERT_TRUE(waitForLog("[warn] the previous run crashed; report " + (data / "crashes").string())) << log();
  // The second start's splash: the log holds the first one's too.
  ASSERT_TRUE(waitForLog("[info] splash window closed\n", 2)) << log();
  EXPECT_FALSE(fs::exists(data / "crashes" / "last-crash.txt"));
  again.terminate();
  expectOrderlyEnd(again, true);
  EXPECT_EQ(count("the previous run crashed"), 1u) << log();
}

TEST_F(ProgramTest, TheWebRemoteServesItsPageWhileEnabledAndEndsWithTheProgram) {
  const int port = freePort();
  ASSERT_GT(port, 1023);
  writeText(data / "settings.json",
            json{{"webRemote", {{"enabled", true}, {"pin", "482913"}, {"port", port}}}}.dump());
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  std::string page;
  ASSERT_TRUE(waitFor([&] { return (page = httpGet(port, "/")).find("<title>Switcher Mobile</title>") != std::string::npos; }))
      << page << log();
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
  program.terminate();
  expectOrderlyEnd(program, true);
  EXPECT_EQ(httpGet(port, "/"), "");
}

TEST_F(ProgramTest, TheWebRemoteStaysOffUnlessTheSettingsEnableIt) {
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("[info] splash window closed\n")) << log();
  ASSERT_TRUE(waitForLog("[info] ui frames (10 s): ")) << log();
  EXPECT_EQ(count("web remote: on port"), 0u) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, ACutFromTheWebRemoteTakesPreviewToProgram) {
  const int port = freePort();
  ASSERT_GT(port, 1023);
  writeText(data / "settings.json",
            json{{"webRemote", {{"enabled", true}, {"pin", "482913"}, {"port", port}}}}.dump());
  // The cut changes the show, so closing asks "Save your changes?"; the test copy answers "Don't save".
  sys::Child& program = startLogged({writeShow("Remote", 2).string()}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"", 2)) << log();
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  std::string login;
  const std::string cookie = remoteLogin(port, "482913", &login);
  ASSERT_FALSE(cookie.empty()) << login;
  // A link or a form on another site, with the login cookie, cuts nothing and sends the engine nothing.
  EXPECT_EQ(httpGet(port, "/api?Function=Cut", cookie + "Sec-Fetch-Site: cross-site\r\n").rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
  const std::string forged = "{\"action\":\"take\"}";
  EXPECT_EQ(httpExchange(port, "POST /api/cmd HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + cookie +
                                   "Referer: http://evil.example/\r\nContent-Length: " + std::to_string(forged.size()) +
                                   "\r\n\r\n" + forged)
                .rfind("HTTP/1.1 403 Forbidden\r\n", 0),
            0u);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(count("web remote: cut"), 0u) << log();
  EXPECT_EQ(count("\"cmd\":\"take\""), 0u) << log();
  // The remote's own page, as the browser sends it, cuts.
  const std::string self = "127.0.0.1:" + std::to_string(port);
  EXPECT_NE(httpExchange(port, "GET /api?Function=Cut HTTP/1.1\r\nHost: " + self + "\r\nConnection: close\r\n" + cookie +
                                   "Sec-Fetch-Site: same-origin\r\nReferer: http://" + self + "/\r\n\r\n")
                .find("\"accepted\":true"),
            std::string::npos);
  EXPECT_TRUE(waitForLog("[info] web remote: cut\n")) << log();
  EXPECT_TRUE(waitForLog("\"cmd\":\"take\"")) << log();
  // The project notices the change within half a second and keeps it in the working session.
  EXPECT_TRUE(waitFor([&] {
    std::ifstream in(data / "settings.json");
    const json s = json::parse(in, nullptr, false);
    return s.is_object() && s.value("projectDirty", false) == true;
  })) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
  EXPECT_EQ(count("[info] test copy: answered \"Save your changes?\" with Don't save\n"), 1u) << log();
}

// A MIDI note cuts an input to Program, and that input's trigger answers its coming on Program; a
// fader moves the master and a lever moves the T-bar to the end, which takes Preview to Program. The
// controller is the test aid's; the cuts reach the engine and the Program monitor.
TEST_F(ProgramTest, AMidiControllerCutsMovesTheMasterAndTakesWithTheLever) {
  json inputs = json::array();
  const char* colours[] = {"0x0000ff", "0xff0000", "0x00ff00"};
  for (int i = 1; i <= 3; ++i) {
    json in = {{"id", "in" + std::to_string(i)}, {"kind", "test"}, {"name", "Bars " + std::to_string(i)},
               {"graph", std::string("color=c=") + colours[i - 1] + ":size=320x180:rate=25"}};
    if (i == 2) in["triggers"] = json::array({{{"event", "program"}, {"action", "previewInput"}, {"target", 3}}});
    inputs.push_back(in);
  }
  const fs::path show = dir / "work" / "Midi.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 0}}, "3.0.2");
  const json mappings = json::array(
      {{{"id", "m1"}, {"kind", "note"}, {"channel", 1}, {"number", 60}, {"action", "cutDirect"}, {"value", "2"}},
       {{"id", "m2"}, {"kind", "cc"}, {"channel", 1}, {"number", 7}, {"action", "masterFader"}},
       {{"id", "m3"}, {"kind", "cc"}, {"channel", 1}, {"number", 8}, {"action", "tbar"}}});
  writeText(data / "settings.json", json{{"midi", {{"mappings", mappings}}}}.dump());
  // The note comes once the window shows and the engine has its sources, well after start-up; the
  // lever rests at the bottom, then goes up in three steps to the top.
  sys::Child& program = startLogged(
      {show.string()}, builtProgram(),
      {{"TAVONEL_TEST_ANSWER", "1"},
       {"TAVONEL_MIDI_TEST", "12:90:3c:7f;13:80:3c:0;20:b0:07:00;30:b0:08:00;30.5:b0:08:28;31:b0:08:50;31.5:b0:08:7f"}});
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"", 3)) << log();
  const auto red = [](int r, int g, int b) { return r > 200 && g < 50 && b < 50; };
  const auto green = [](int r, int g, int b) { return g > 200 && r < 50 && b < 50; };
  // Share of the Program monitor's pixels (the right one above the transition bar) that match.
  const auto onProgram = [&](const std::function<bool(int, int, int)>& match) {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    if (!screen(px, w, h) || w < 1920 || h < 1080) return -1.0;
    long n = 0;
    for (int y = 160; y < 480; ++y)
      for (int x = 1150; x < 1700; ++x) {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
        n += match(px[i], px[i + 1], px[i + 2]) ? 1 : 0;
      }
    return static_cast<double>(n) / (320 * 550);
  };
  EXPECT_TRUE(waitForLog("[info] MIDI: Test controller \xE2\x86\x92 cutDirect 2\n")) << log();
  EXPECT_TRUE(waitForLog("\"cmd\":\"take\"")) << log();
  EXPECT_TRUE(waitForLog("[info] Bars 2 trigger: program \xE2\x86\x92 previewInput 3\n")) << log();
  // The Program monitor shows input 2.
  EXPECT_TRUE(waitFor([&] { return onProgram(red) > 0.9; }, 60s)) << log();
  EXPECT_EQ(count("MIDI: Test controller"), 1u) << log();  // the release fires nothing

  // The fader at the bottom: the master's position, kept in the working session, is 1.
  EXPECT_TRUE(waitFor([&] {
    std::ifstream in(data / "settings.json");
    const json s = json::parse(in, nullptr, false);
    const json* pos = s.is_object() ? &s : nullptr;
    for (const char* key : {"mixer", "master", "pos"})
      pos = pos && pos->is_object() && pos->contains(key) ? &(*pos)[key] : nullptr;
    return pos && pos->is_number() && pos->get<double>() > 0.99;
  })) << log();

  // The lever: moves follow its values, the top ends the move and input 3 is on Program.
  EXPECT_TRUE(waitFor([&] {
    for (const std::string& l : linesWith("\"cmd\":\"tbar\""))
      if (l.find("\"p\":1.0") != std::string::npos) return true;
    return false;
  })) << log();
  const std::vector<std::string> moves = linesWith("\"cmd\":\"tbar\"");
  EXPECT_GE(moves.size(), 3u) << log();
  EXPECT_NE(moves.front().find("\"p\":0.31"), std::string::npos) << moves.front();
  EXPECT_TRUE(waitFor([&] { return onProgram(green) > 0.9; }, 60s)) << log();
  EXPECT_EQ(count("MIDI: Test controller"), 1u) << "faders and levers are not logged one by one\n" << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

// A PTZ shot taken to Program while its camera is live moves the camera only on the take: the stand-in
// camera on 127.0.0.1 gets nothing while the shot waits on Preview, then the preset's recall.
TEST_F(ProgramTest, APtzShotWaitsWhileItsCameraIsLiveAndMovesItOnTheTake) {
  const int port = freePort();
  ASSERT_GT(port, 1023);
  ptz_test::UdpCamera camera;
  writeText(data / "settings.json",
            json{{"webRemote", {{"enabled", true}, {"pin", "482913"}, {"port", port}}}}.dump());
  json ptz = {{"protocol", "visca"}, {"host", "127.0.0.1"}, {"port", camera.port()}, {"presetNames", {"Wide", "Pulpit"}}};
  json inputs = {
      {{"id", "in1"}, {"kind", "test"}, {"name", "Cam 1"}, {"graph", "testsrc2=size=320x180:rate=25"}, {"ptz", ptz}},
      {{"id", "in2"}, {"kind", "test"}, {"name", "Bars 2"}, {"graph", "testsrc2=size=320x180:rate=25"}},
      {{"id", "in3"}, {"kind", "layers"}, {"name", "Cam 1 \u00b7 Pulpit"},
       {"layers", {{{"src", "i:in1"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"visible", true}}}},
       {"ptzShot", {{"cameraId", "in1"}, {"preset", 2}}}}};
  const fs::path show = dir / "work" / "Ptz.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
  sys::Child& program = startLogged({show.string()}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  std::string login;
  const std::string cookie = remoteLogin(port, "482913", &login);
  ASSERT_FALSE(cookie.empty()) << login;
  EXPECT_NE(httpGet(port, "/api?Function=PreviewInput&Input=3", cookie).find("\"accepted\":true"), std::string::npos);
  EXPECT_TRUE(camera.receive(3000).empty()) << "the live camera does not move for Preview";
  EXPECT_NE(httpGet(port, "/api?Function=Cut", cookie).find("\"accepted\":true"), std::string::npos);
  const std::vector<uint8_t> recall = camera.receive(20000);
  ASSERT_EQ(recall.size(), 15u) << log();
  EXPECT_EQ(std::vector<uint8_t>(recall.begin() + 8, recall.end()),
            (std::vector<uint8_t>{0x81, 0x01, 0x04, 0x3F, 0x02, 0x02, 0xFF}));
  EXPECT_TRUE(waitForLog("[info] PTZ shot Cam 1 \u00b7 Pulpit -> Cam 1 preset 2 (program)\n")) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

// A Mix input on Program shows its own Program; the remote's Mix Take fades the mix over to its own
// Preview on the engine, and a second take brings the first input back.
TEST_F(ProgramTest, AMixInputOnProgramTakesBetweenItsOwnProgramAndPreview) {
  const int port = freePort();
  ASSERT_GT(port, 1023);
  writeText(data / "settings.json",
            json{{"webRemote", {{"enabled", true}, {"pin", "482913"}, {"port", port}}}}.dump());
  json inputs = {
      {{"id", "in1"}, {"kind", "test"}, {"name", "Red 1"}, {"graph", "color=c=red:size=320x180:rate=25"}},
      {{"id", "in2"}, {"kind", "test"}, {"name", "Blue 2"}, {"graph", "color=c=blue:size=320x180:rate=25"}},
      {{"id", "in3"}, {"kind", "mix"}, {"name", "Mix 3"},
       {"mix", {{"program", "in1"}, {"preview", "in2"}, {"fx", "fade"}, {"ms", 600}}}}};
  const fs::path show = dir / "work" / "Mix.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 2}, {"previewIndex", 0}}, "3.0.2");
  sys::Child& program = startLogged({show.string()}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  const auto red = [](int r, int g, int b) { return r > 200 && g < 50 && b < 50; };
  const auto blue = [](int r, int g, int b) { return b > 200 && r < 50 && g < 50; };
  // Share of the Program monitor's pixels (the right one above the transition bar) that match.
  const auto onProgram = [&](const std::function<bool(int, int, int)>& match) {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    if (!screen(px, w, h) || w < 1920 || h < 1080) return -1.0;
    long n = 0;
    for (int y = 160; y < 480; ++y)
      for (int x = 1150; x < 1700; ++x) {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
        n += match(px[i], px[i + 1], px[i + 2]) ? 1 : 0;
      }
    return static_cast<double>(n) / (320 * 550);
  };
  EXPECT_TRUE(waitFor([&] { return onProgram(red) > 0.9; }, 60s)) << log();
  std::string login;
  const std::string cookie = remoteLogin(port, "482913", &login);
  ASSERT_FALSE(cookie.empty()) << login;
  EXPECT_NE(httpGet(port, "/api?Function=MixTake&Input=3", cookie).find("\"accepted\":true"), std::string::npos);
  EXPECT_TRUE(waitFor([&] { return onProgram(blue) > 0.9; }, 60s)) << log();
  EXPECT_NE(httpGet(port, "/api?Function=MixCut&Input=3", cookie).find("\"accepted\":true"), std::string::npos);
  EXPECT_TRUE(waitFor([&] { return onProgram(red) > 0.9; }, 60s)) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

// Go Live from the web remote: one encode to a UDP destination and, through its relay, an RTMP server
// that refuses; the refusal is told without the stream key, and the next request ends the stream.
TEST_F(ProgramTest, GoLiveFromTheWebRemoteStreamsAndEnds) {
  const int port = freePort(), udpPort = freePort(), closedPort = freePort();
  ASSERT_GT(port, 1023);
  const std::string key = "live_sk_ProgramTest_4711";
  writeText(data / "settings.json",
            json{{"webRemote", {{"enabled", true}, {"pin", "482913"}, {"port", port}}},
                 {"video", {{"bitrate", 800}}},
                 {"destinations", json::array({
                      {{"id", "u"}, {"name", "Local UDP"}, {"platform", "udp"}, {"server", "udp://127.0.0.1:" + std::to_string(udpPort)}},
                      {{"id", "r"}, {"name", "Closed RTMP"}, {"platform", "custom"},
                       {"server", "rtmp://127.0.0.1:" + std::to_string(closedPort) + "/live"}, {"key", key}},
                  })}}.dump());
  sys::Child& program = startLogged({writeShow("Live", 1).string()}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  ASSERT_TRUE(waitForLog("\"cmd\":\"switcher_start\"")) << log();
  std::string login;
  const std::string cookie = remoteLogin(port, "482913", &login);
  ASSERT_FALSE(cookie.empty()) << login;
  EXPECT_NE(httpGet(port, "/api?Function=StartStreaming", cookie).find("\"changed\":true"), std::string::npos);
  EXPECT_TRUE(waitForLog("[info] stream: to Local UDP, Closed RTMP (")) << log();
  EXPECT_TRUE(waitForLog("stream: Closed RTMP dropped: the server refused the connection (offline or wrong address)")) << log();
  // Once the engine reports the stream live, the remote's stop is taken.
  EXPECT_TRUE(waitFor([&] {
    return httpGet(port, "/api?Function=StopStreaming", cookie).find("\"changed\":true") != std::string::npos;
  })) << log();
  EXPECT_TRUE(waitForLog("[info] stream: stop\n")) << log();
  EXPECT_TRUE(waitForLog("[info] stream ended\n")) << log();
  EXPECT_EQ(log().find(key), std::string::npos);
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, FilesDroppedOnTheWindowBecomeInputsOnTheEngine) {
  // A clip whose name looks like an ffmpeg option, a folder and a text file, dropped by the test aid.
  const fs::path clip = dir / "work" / "-y clip 'one'.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-t", "2", "-pix_fmt", "yuv420p",
                      "file:" + clip.string()}));
  fs::create_directories(dir / "work" / "Folder");
  writeText(dir / "work" / "notes.txt", "x");
  const std::string drop = clip.string() + "|" + (dir / "work" / "Folder").string() + "|" + (dir / "work" / "notes.txt").string();
  // The drop changes the show: closing answers "Don't save".
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_DROP_TEST", drop}, {"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("[info] input added (dropped): " + clip.string() + "\n")) << log();
  ASSERT_TRUE(waitForLog("\"file:" + clip.string() + "\"")) << log();
  for (const std::string& l : linesWith("\"source_open\"")) EXPECT_EQ(l.find("\"-y clip"), std::string::npos) << l;
  EXPECT_EQ(log().find("input added (dropped): " + (dir / "work" / "notes.txt").string()), std::string::npos);
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, APlaylistOnProgramPlaysItsClipThroughTheEngine) {
  const fs::path clip = dir / "work" / "clip.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-t", "3", "-pix_fmt", "yuv420p",
                      clip.string()}));
  const fs::path show = dir / "work" / "List.tvn";
  tavonel::writeProjectFile(
      show,
      json{{"inputs",
            {{{"id", "pl"}, {"kind", "playlist"}, {"name", "List"}, {"playlistId", "pl1"}},
             {{"id", "in2"}, {"kind", "test"}, {"name", "Bars"}, {"graph", "testsrc2=size=320x180:rate=25"}}}},
           {"playlists", {{{"id", "pl1"}, {"name", "List"}, {"items", {{{"id", "c1"}, {"name", "Clip"}, {"path", clip.string()}, {"duration", 3}}}}}}},
           {"programIndex", 0},
           {"previewIndex", 1}},
      "3.0.2");
  sys::Child& program = startLogged({show.string()});
  // The playlist's deck opens the clip once the engine runs, without anyone pressing play.
  ASSERT_TRUE(waitForLog(clip.filename().string() + "\"")) << log();
  bool sent = false;
  for (const std::string& l : linesWith(clip.filename().string())) 
    sent = sent || (l.find("-> engine: ") != std::string::npos && l.find("~0\"") != std::string::npos);
  EXPECT_TRUE(sent) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

// Two clips play in turn on Program through the engine's decks; the break the test aid asks for at 10 s
// interrupts with its own clip and hands Program back to the playlist.
TEST_F(ProgramTest, APlaylistPlaysItsClipsInTurnAndABreakInterruptsAndReturns) {
  auto colourClip = [&](const std::string& name, const std::string& colour, int seconds) {
    const fs::path clip = dir / "work" / (name + ".mp4");
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":size=160x90:rate=25", "-f", "lavfi", "-i",
                        "sine=f=440:r=48000", "-t", std::to_string(seconds), "-pix_fmt", "yuv420p", "-shortest",
                        clip.string()}));
    return clip.string();
  };
  // Long enough to be seen on a screenshot of a busy machine.
  const std::string red = colourClip("red", "0xff0000", 5), blue = colourClip("blue", "0x0000ff", 5),
                    green = colourClip("green", "0x00ff00", 8);
  const fs::path show = dir / "work" / "Playout.tvn";
  tavonel::writeProjectFile(
      show,
      json{{"inputs",
            {{{"id", "pl"}, {"kind", "playlist"}, {"name", "List"}, {"playlistId", "pl1"}},
             {{"id", "in2"}, {"kind", "test"}, {"name", "Grey"}, {"graph", "color=c=0x808080:size=320x180:rate=25"}}}},
           {"playlists",
            {{{"id", "pl1"},
              {"name", "List"},
              {"repeat", "all"},
              {"items",
               {{{"id", "r"}, {"name", "Red"}, {"path", red}, {"duration", 5}},
                {{"id", "b"}, {"name", "Blue"}, {"path", blue}, {"duration", 5}}}}}}},
           {"breaks",
            {{"armed", false},
             {"list", {{{"id", "ads"}, {"name", "Ads"}, {"enabled", true},
                        {"clips", {{{"id", "g"}, {"name", "Green"}, {"path", green}, {"duration", 8}}}}}}}}},
           {"programIndex", 0},
           {"previewIndex", 1}},
      "3.0.2");
  sys::Child& program = startLogged({show.string()}, builtProgram(), {{"TAVONEL_BREAK_TEST", "1"}});
  // Program is the one monitor that can show these saturated colours. What it shows is sampled until the
  // break is over and the playlist is back, then the order is checked.
  auto shows = [&](int r, int g, int b, const std::vector<std::uint8_t>& px) {
    long n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4)
      n += std::abs(px[i] - r) < 40 && std::abs(px[i + 1] - g) < 40 && std::abs(px[i + 2] - b) < 40 ? 1 : 0;
    return n > 2000;
  };
  std::string seen;  // R, B, G in the order they came up
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < until) {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    if (!screen(px, w, h)) continue;
    const char c = shows(0, 255, 0, px) ? 'G' : shows(255, 0, 0, px) ? 'R' : shows(0, 0, 255, px) ? 'B' : 0;
    if (c && (seen.empty() || seen.back() != c)) seen += c;
    const size_t g = seen.find('G');
    if (g != std::string::npos && seen.size() >= g + 3) break;
  }
  // The playlist (its first clip may pass under the splash), the break's green, then the playlist again
  // with its two clips in turn.
  const size_t g = seen.find('G');
  ASSERT_NE(g, std::string::npos) << seen << "\n" << log();
  EXPECT_GE(g, 1u) << seen;
  const std::string after = seen.substr(g + 1, 2);
  EXPECT_TRUE(after == "RB" || after == "BR") << seen << "\n" << log();
  EXPECT_EQ(count("Break \"Ads\" on air (1 clip)"), 1u) << log();
  EXPECT_EQ(count("Break \"Ads\" finished."), 1u) << log();
  // The automation's takes went to the engine; nobody pressed a button.
  EXPECT_GE(count("\"cmd\":\"take\""), 2u) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, InputsOpenOnTheEngineWithTheirCompositesAndAPausedClipIsHalted) {
  const fs::path clip = dir / "work" / "paused.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-t", "3", "-pix_fmt", "yuv420p",
                      clip.string()}));
  const fs::path show = dir / "work" / "Layers.tvn";
  tavonel::writeProjectFile(
      show,
      json{{"inputs",
            {{{"id", "f1"}, {"kind", "url"}, {"file", true}, {"name", "Clip"}, {"url", clip.string()}},
             {{"id", "g1"}, {"kind", "gen"}, {"name", "Clock"}, {"gen", {{"type", "clock"}}}},
             {{"id", "L1"}, {"kind", "layers"}, {"name", "Stack"}, {"layers", {{{"src", "i:g1"}, {"w", 0.5}}}}}}},
           {"programIndex", 2},
           {"previewIndex", 1}},
      "3.0.2");
  sys::Child& program = startLogged({show.string()});
  ASSERT_TRUE(waitForLog("\"cmd\":\"composite_set\"")) << log();
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"", 2)) << log();
  // The clip was opened paused, so it is halted once the engine shows it.
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_halt\"")) << log();
  const auto halts = linesWith("\"cmd\":\"source_halt\"");
  const auto opens = linesWith(clip.filename().string());
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(halts.size(), 1u) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, NoticesShowAsToastsThatGoAndThePromptAndShortcutsTakeTheKeyboard) {
  if (sys::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  // Plain pictures: the moving colours of a test pattern pass through the prompt badge's yellow.
  sys::Child& program = startLogged({writeShow("Toasts", 2, "color=c=0x203050:size=320x180:rate=25").string()});
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"", 2)) << log();
  ASSERT_TRUE(windowDrawn()) << log();
  // A toast card is a neutral dark grey (#282828 at 94 %) over the window's blue-grey background.
  auto toastPixels = [&] {
    return countPixels([](int r, int g, int b) { return r >= 34 && r <= 44 && g == r && std::abs(b - r) <= 1; });
  };
  EXPECT_LT(toastPixels(), 5000) << "no toast before anything happened";
  // The engine stops: its notices show as toasts, and the restart's 10 s toast goes by itself.
  int engine = 0;
  ASSERT_TRUE(waitFor([&] { return (engine = enginePid(program)) != 0; }));
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  ASSERT_TRUE(waitForLog("[info] engine restarted\n")) << log();
  const auto restarted = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitFor([&] { return toastPixels() > 20000; }, 20s)) << "the restart's toast shows";
  EXPECT_TRUE(waitFor([&] { return toastPixels() < 5000; }, 60s)) << "and goes";
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count(), 9.0);

  // Space takes; Ctrl+Space is no chord; Ctrl+Shift+M is the highlight mark.
  ASSERT_TRUE(pressKeys("space"));
  EXPECT_TRUE(waitForLog("[info] shortcut: take\n")) << log();
  ASSERT_TRUE(pressKeys("ctrl+space"));
  ASSERT_TRUE(pressKeys("ctrl+shift+m"));
  EXPECT_TRUE(waitForLog("[info] shortcut: markHighlight\n")) << log();
  EXPECT_EQ(count("[info] shortcut: "), 2u) << log();
  // The same chords tapped within one frame, as a busy machine sees a quick press: their Ctrl and Shift
  // still count, so Ctrl+Space takes nothing and Ctrl+Shift+M marks.
  ASSERT_TRUE(tapKeys("ctrl+space"));
  ASSERT_TRUE(tapKeys("ctrl+shift+m"));
  EXPECT_TRUE(waitForLog("[info] shortcut: markHighlight\n", 2)) << log();
  EXPECT_EQ(count("[info] shortcut: take\n"), 1u) << log();

  // A second start hands over a project that is not there: the prompt asks, Escape answers Cancel.
  const std::string missing = (dir / "work" / "Gone.tvn").string();
  auto second = start({"--background", missing}, builtProgram());
  ASSERT_TRUE(second && second->waitFor(60s));
  ASSERT_TRUE(waitForLog("[warn] project not found: " + missing + "\n")) << log();
  // The prompt's warning badge is the one thing on the screen in its yellow (#ffd60a).
  auto badgePixels = [&] {
    return countPixels([](int r, int g, int b) { return r >= 0xfa && std::abs(g - 0xd6) <= 4 && b <= 0x12; });
  };
  EXPECT_TRUE(waitFor([&] { return badgePixels() > 40; }, 20s)) << "the prompt shows";
  ASSERT_TRUE(pressKeys("space"));  // no shortcut runs while the prompt is up
  ASSERT_TRUE(pressKeys("Escape"));
  EXPECT_TRUE(waitFor([&] { return badgePixels() < 5; }, 20s)) << "Escape answered and closed it\n" << log();
  EXPECT_EQ(count("[info] shortcut: take\n"), 1u) << log();
  EXPECT_EQ(count("project opened: "), 1u) << log();  // only the show of the command line
  // The take changed the show, so closing asks to save it; Enter saves and the program ends.
  program.terminate();
  EXPECT_TRUE(waitFor([&] { return badgePixels() > 40; }, 20s)) << "closing asks about the changes";
  pressKeys("Return");  // the window may be gone before the key is let go, so xdotool's result says nothing
  expectOrderlyEnd(program, true);
  EXPECT_EQ(count("project saved"), 1u) << log();
}

// TAVONEL_RECORD_TEST starts a recording; closing the program finishes it into one file before the end.
TEST_F(ProgramTest, ARecordingStartedByTheTestAidIsFinishedWhenTheProgramCloses) {
  const fs::path folder = dir / "Recordings";
  writeText(data / "settings.json", json{{"record", {{"folder", folder.string()}}}}.dump());
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_RECORD_TEST", "12"}});
  ASSERT_TRUE(waitForLog("[info] recording: Program with its graphics")) << log();
  ASSERT_TRUE(waitFor([&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.is_regular_file() && e.file_size() > 8000) return true;
    return false;
  })) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
  const std::string l = log();
  const size_t joined = l.find("recording: 1 part(s) joined into " + folder.string() + "/Tavonel-");
  ASSERT_NE(joined, std::string::npos) << l;
  EXPECT_LT(joined, l.find("[info] Tavonel native closing"));
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".mkv");
  EXPECT_FALSE(fs::exists(data / "recording-record.json"));
}

// A program killed in the middle of a recording leaves its manifest; the next start repairs the file.
TEST_F(ProgramTest, ARecordingCutOffByAKilledProgramIsRepairedAtTheNextStart) {
  const fs::path folder = dir / "Recordings";
  writeText(data / "settings.json", json{{"record", {{"folder", folder.string()}}}}.dump());
  {
    sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_RECORD_TEST", "12"}});
    ASSERT_TRUE(waitFor([&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && e.file_size() > 8000) return true;
      return false;
    })) << log();
    program.kill();
    program.wait();
  }
  ASSERT_TRUE(fs::exists(data / "recording-record.json"));
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  sys::Child& again = startLogged();
  ASSERT_TRUE(waitForLog("[warn] record: a recording was cut off (1 part(s)); repairing " + files[0].string())) << log();
  ASSERT_TRUE(waitForLog("recording: 1 part(s) joined into " + files[0].string())) << log();
  EXPECT_FALSE(fs::exists(data / "recording-record.json"));
  std::string streams;
  {
    sys::SpawnOptions o;
    o.out = sys::Stdio::Pipe;
    o.err = sys::Stdio::Null;
    auto c = sys::spawn({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                         files[0].string()}, o);
    ASSERT_TRUE(c);
    char buf[256];
    for (ssize_t n; (n = ::read((*c)->stdoutFd(), buf, sizeof buf)) > 0;) streams.append(buf, static_cast<size_t>(n));
    (*c)->wait();
  }
  EXPECT_EQ(streams, "video\naudio\n");
  again.terminate();
  expectOrderlyEnd(again, true);
}

TEST_F(ProgramTest, InputLookReachesTheEngineOnceAsSourceFx) {
  // A restored input with a chroma key in its look: the engine hears of it once, however many frames pass.
  writeText(data / "settings.json",
            R"({"importedElectron": true, "language": "en", "project": null,
                "inputs": [{"id": "in1", "kind": "test", "name": "Red", "graph": "color=c=red",
                            "look": {"key": {"on": true, "color": "#FF0000"}}},
                           {"id": "in2", "kind": "test", "name": "Blue", "graph": "color=c=blue"}]})");
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("-> engine: {\"cmd\":\"source_fx\",\"fx\":null,\"id\":\"s")) << log();
  std::this_thread::sleep_for(1500ms);  // three sweeps
  const std::string text = log();
  size_t count = 0;
  for (size_t at = text.find("\"cmd\":\"source_fx\""); at != std::string::npos; at = text.find("\"cmd\":\"source_fx\"", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << text;
  const size_t at = text.find("\"cmd\":\"source_fx\"");
  EXPECT_NE(text.find("\"consts\":[", at), std::string::npos);
  program.terminate();
  expectOrderlyEnd(program, true);
}

// The week's programme that should be on now is joined when the program starts: its video is added as
// an input and cut to Program, the start is logged and kept in the settings' schedule log, and the
// programme whose input this show lacks is named once the program has run 8 s.
TEST_F(ProgramTest, TheWeeksProgrammeOnNowTakesProgramByItselfAndIsLogged) {
  const fs::path clip = dir / "work" / "film.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0xff0000:size=160x90:rate=25", "-t", "20", "-pix_fmt", "yuv420p",
                      clip.string()}));
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int minute = tm.tm_hour * 60 + tm.tm_min;
  if (minute > 1400) GTEST_SKIP() << "too close to midnight for a programme of today";
  const json film{{"id", "film"}, {"day", tm.tm_wday}, {"start", minute}, {"end", minute + 30}, {"title", "Film"},
                  {"source", {{"type", "file"}, {"path", clip.string()}}}};
  const json gone{{"id", "gone"}, {"day", (tm.tm_wday + 3) % 7}, {"start", 600}, {"end", 660}, {"title", "Gone"},
                  {"source", {{"type", "input"}, {"id", "in-gone"}}}};
  writeText(data / "settings.json",
            json{{"importedElectron", true}, {"language", "en"}, {"systemCheck", json::array()},
                 {"schedule", {{"enabled", true}, {"blocks", {film, gone}}}}}
                .dump());
  // The video the schedule added is an unsaved change: the closing prompt is answered "Don't save".
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("Schedule: \"Film\" should be on now (switched on)")) << log();
  ASSERT_TRUE(waitForLog("Schedule: \"Film\" on Program (")) << log();
  ASSERT_TRUE(waitForLog("Schedule: 1 programme(s) point to an input or playlist this project does not have: Gone."))
      << log();
  // The video reaches Program: the one monitor that shows this saturated red.
  EXPECT_TRUE(waitFor([&] {
    return countPixels([](int r, int g, int b) { return r > 200 && g < 50 && b < 50; }) > 2000;
  }, 60s)) << log();
  std::ifstream in(data / "settings.json");
  const json saved = json::parse(in, nullptr, false);
  ASSERT_TRUE(saved.is_object() && saved.contains("scheduleLog")) << log();
  ASSERT_EQ(saved["scheduleLog"].size(), 1u) << saved["scheduleLog"].dump();
  EXPECT_EQ(saved["scheduleLog"][0]["status"], "played");
  EXPECT_EQ(saved["scheduleLog"][0]["blockId"], "film");
  // The join 8 s in finds it on Program already.
  EXPECT_EQ(count("should be on now"), 1u) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

using tavonel::graphics::fixtures::designerTitle;

TEST_F(ProgramTest, TheGraphicsLibraryLoadsFromTheStartAndImportsWhatTheDialogHands) {
  // The import dialog hands a title written in capitals, a text file and an oversized template.
  const fs::path good = dir / "work" / "Scores.TVNT";
  writeText(good, designerTitle(R"({"name":"Scores","category":"Sports","layers":[{"kind":"text","text":"1:0"}]})"));
  writeText(dir / "work" / "notes.txt", "not a template");
  writeText(dir / "work" / "huge.tavo", "TVNT1" + std::string(600 * 1024, 'x'));
  const std::string picks =
      good.string() + "\n" + (dir / "work" / "notes.txt").string() + "\n" + (dir / "work" / "huge.tavo").string();
  child = start({}, builtProgram(), {{"TAVONEL_OPEN_WINDOW", "action:gfxlib:import"}, {"TAVONEL_TEST_PICK", picks}});
  ASSERT_TRUE(child);
  sys::Child& program = *child;
  ASSERT_TRUE(waitForLog("[info] graphics library: imported 1, refused 2\n")) << log();
  EXPECT_TRUE(fs::exists(data / "templates" / "Scores.TVNT"));
  // The shipped templates come from the folder found above the program, and the reload adds the import.
  ASSERT_TRUE(waitForLog("[info] graphics library: 5 templates from ")) << log();
  const auto loaded = linesWith("[info] graphics library: 5 templates from ");
  ASSERT_FALSE(loaded.empty());
  EXPECT_TRUE(loaded.back().ends_with("/assets/templates")) << loaded.back();
  EXPECT_EQ(count("refused: "), 0u) << "files of other kinds are refused without a line of their own";
  closeAndExpectOrderlyEnd(program);
}

TEST_F(ProgramTest, AHandedBrokenTitleIsRefusedWithItsReasonAndTheLibraryStillLoads) {
  const fs::path broken = dir / "work" / "Broken.tvnt";
  writeText(broken, designerTitle("{not json"));
  child = start({broken.string()}, builtProgram());
  ASSERT_TRUE(child);
  sys::Child& program = *child;
  ASSERT_TRUE(waitForLog("[info] graphics library: imported 0, refused 1\n")) << log();
  EXPECT_EQ(count("[info] graphics library: Broken.tvnt refused: The file is not a template: it is not valid JSON.\n"),
            1u)
      << log();
  ASSERT_TRUE(waitForLog("[info] graphics library: 4 templates from ")) << log();
  EXPECT_FALSE(fs::exists(data / "templates" / "Broken.tvnt"));
  closeAndExpectOrderlyEnd(program);
}

// A gain plug-in of two on the channel of a tone: the recorded mix is 6 dB louder than with the slot
// bypassed, and after the engine is killed the new engine opens the slot again with its saved state.
TEST_F(ProgramTest, APluginOnAChannelDoublesItsSoundAndReopensWithItsStateAfterAnEngineRestart) {
  const fs::path clap = dir / "clap", tone = dir / "work" / "tone.mkv";
  fs::create_directories(clap);
  fs::copy_file(fs::path(sys::exeFolder()) / "clap-fixtures" / "gain.clap", clap / "gain.clap");
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000", "-t", "60", "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                      "-ac", "2", tone.string()}));
  int run = 0;
  auto recordedLoudness = [&](bool bypass, const json& state) {
    // Each run has a data folder and log of its own.
    data = dir / ("data-" + std::to_string(++run));
    const fs::path folder = dir / ("recordings-" + std::to_string(run));
    writeText(data / "settings.json", json{{"record", {{"folder", folder.string()}}}}.dump());
    const json slot = {{"slot", "ain1-1"}, {"path", (clap / "gain.clap").string()}, {"id", "org.tavonel.test.gain"},
                       {"name", "Test Gain"}, {"vendor", "Tavonel Tests"}, {"state", state}, {"bypass", bypass}};
    const fs::path show = dir / "work" / "Plug.tvn";
    tavonel::writeProjectFile(
        show,
        json{{"inputs", {{{"id", "in1"}, {"kind", "url"}, {"name", "Tone"}, {"url", tone.string()}, {"file", true}}}},
             {"programIndex", 0},
             {"previewIndex", 0},
             {"mixer",
              {{"channels",
                {{{"id", "ain1"}, {"kind", "input"}, {"name", "Tone"}, {"inputUid", "in1"}, {"pos", 0.3},
                  {"mute", false}, {"afv", false}, {"buses", json::array()}, {"fx", nullptr},
                  {"plugins", {slot}}}}}}}},
        "3.0.2");
    // The mixer runs at the pace of a sound device: SDL's silent one here. Eight seconds of recording are
    // 80 windows for the median, which holds while the plug-in opens within the recording's first half.
    sys::Child& program = startLogged({show.string()}, builtProgram(),
                                      {{"CLAP_PATH", clap.string()}, {"TAVONEL_RECORD_TEST", "8,16"},
                                       {"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_TRUE(waitForLog("\"cmd\":\"plugin_open\"")) << log();
    EXPECT_TRUE(waitForLog("[info] recording: Program with its graphics")) << log();
    EXPECT_TRUE(waitForLog("part(s) joined into " + folder.string())) << log();
    if (!state.is_null()) {
      // The killed engine's successor is asked to open the slot again, with the same state.
      const int engine = enginePid(program);
      EXPECT_EQ(::kill(engine, SIGKILL), 0);
      EXPECT_TRUE(waitForLog("[info] engine restarted\n")) << log();
      EXPECT_TRUE(waitForLog("\"cmd\":\"plugin_open\"", 2)) << log();
      for (const std::string& l : linesWith("\"cmd\":\"plugin_open\""))
        EXPECT_NE(l.find("\"state\":\"" + state.get<std::string>() + "\""), std::string::npos) << l;
    }
    program.terminate();
    expectOrderlyEnd(program, true);
    EXPECT_EQ(count("Plugin: "), 0u);
    fs::path recording;
    for (const auto& e : fs::directory_iterator(folder)) recording = e.path();
    sys::SpawnOptions o;
    o.out = sys::Stdio::Pipe;
    o.err = sys::Stdio::Null;
    auto c = sys::spawn({sys::findProgram("ffmpeg"), "-v", "error", "-i", recording.string(), "-vn", "-ac", "1",
                         "-ar", "48000", "-f", "s16le", "-"},
                        o);
    std::string pcm;
    char buf[65536];
    for (ssize_t n; c && (n = ::read((*c)->stdoutFd(), buf, sizeof buf)) > 0;) pcm.append(buf, static_cast<size_t>(n));
    if (c) (*c)->waitFor(30s);
    // The median level of 100 ms windows that hold sound: neither a moment of silence (a late block, a late
    // start) nor the encoder's overshoot at such a gap moves it, as they would move the peak.
    std::vector<double> levels;
    const size_t window = 4800, samples = pcm.size() / 2;
    for (size_t at = 0; at + window <= samples; at += window) {
      double sum = 0;
      for (size_t i = at; i < at + window; ++i) {
        int16_t v;
        std::memcpy(&v, pcm.data() + 2 * i, 2);
        sum += double(v) * v;
      }
      const double db = 10 * std::log10(sum / window / (32768.0 * 32768.0) + 1e-12);
      if (db > -60) levels.push_back(db);
    }
    EXPECT_GE(levels.size(), 10u) << recording << ": " << samples << " samples";
    if (levels.empty()) return 0.0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
  };
  const double through = recordedLoudness(false, nullptr);
  const double bypassed = recordedLoudness(true, nullptr);
  std::printf("level through the plug-in %.2f dB, bypassed %.2f dB\n", through, bypassed);
  EXPECT_NEAR(through - bypassed, 6.02, 1.0);
  // A slot with a saved state of gain three.
  const float three = 3.0f;
  const std::string threeText = sys::base64Encode(reinterpret_cast<const uint8_t*>(&three), sizeof three);
  const double louder = recordedLoudness(false, threeText);
  EXPECT_NEAR(louder - bypassed, 9.54, 1.0);
}

// The scheduler page opens on the week kept in the settings: a card in each programme's colour, today's
// on-air card outlined in the Program red, and the overview beside them.
TEST_F(ProgramTest, TheSchedulerPageShowsTheWeeksProgrammesAsCards) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int minute = tm.tm_hour * 60 + tm.tm_min;
  // Both programmes span the present time of day, so the grid (scrolled to now) shows them both.
  const int start = std::max(0, minute - 60), end = std::min(1440, start + 180);
  const json onNow{{"id", "now"}, {"day", tm.tm_wday}, {"start", start}, {"end", end}, {"title", "On now"},
                   {"color", "#db2777"}};
  const json other{{"id", "other"}, {"day", (tm.tm_wday + 2) % 7}, {"start", start}, {"end", end},
                   {"title", "Another day"}, {"color", "#ca8a04"}};
  writeText(data / "settings.json",
            json{{"importedElectron", true}, {"language", "en"}, {"systemCheck", json::array()},
                 {"tours", {{"scheduler", true}}},
                 {"schedule", {{"enabled", false}, {"blocks", {onNow, other}}}}}
                .dump());
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_OPEN_WINDOW", "scheduler"}});
  const auto near = [](int r, int g, int b, int R, int G, int B) {
    return std::abs(r - R) < 6 && std::abs(g - G) < 6 && std::abs(b - B) < 6;
  };
  EXPECT_TRUE(waitFor([&] {
    return countPixels([&](int r, int g, int b) { return near(r, g, b, 0xdb, 0x27, 0x77); }) > 4000 &&
           countPixels([&](int r, int g, int b) { return near(r, g, b, 0xca, 0x8a, 0x04); }) > 4000;
  }, 90s)) << log();
  // The Program red: the present-time line and the on-air outline.
  EXPECT_GT(countPixels([&](int r, int g, int b) { return near(r, g, b, 0xe5, 0x48, 0x4d); }), 200);
  // Nothing was edited, so the schedule was not written back.
  std::ifstream in(data / "settings.json");
  const json saved = json::parse(in, nullptr, false);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["schedule"]["blocks"][0]["title"], "On now");
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, ACardInputIsCapturedThroughTheCardLayerAndABusyCardFallsBack) {
  // Two simulated cards: one sending 1080i50 with sound, one taken by another program.
  const fs::path cards = dir / "work" / "cards.json";
  writeText(cards, json({{"version", "16.1.0"},
                         {"cards",
                          {{{"name", "Sim Duo"}, {"capture", true}, {"formatDetection", true}, {"modes", {"Hi50", "hp50"}}},
                           {{"name", "Sim Taken"}, {"capture", true}, {"busy", true}, {"modes", {"Hi50"}}}}}})
                       .dump());
  writeText(data / "settings.json",
            R"js({"importedElectron": true, "language": "en", "project": null, "projectDirty": false,
                "programIndex": 0, "previewIndex": 1,
                "inputs": [{"id": "in1", "kind": "camera", "name": "Card", "device": "DeckLink Video Capture"},
                           {"id": "in2", "kind": "camera", "name": "Taken", "device": "DeckLink Video Capture (2)"}]})js");
  sys::Child& program = startLogged({}, builtProgram(), {{"TAVONEL_DECKLINK_SIM", cards.string()}});
  ASSERT_TRUE(waitForLog("[info] [decklink] card inputs: 2, Desktop Video 16.1.0\n")) << log();
  ASSERT_TRUE(waitForLog("[info] [decklink] \"Card\" through the SDK: 1080i50 1920x1080 25.00 fps interlaced, uyvy422, "
                         "embedded sound\n"))
      << log();
  ASSERT_TRUE(waitForLog("[info] [decklink] capturing Sim Duo through the SDK (Desktop Video 16.1.0)\n")) << log();
  // The engine's ffmpeg reads both pipes: the run's report says so.
  ASSERT_TRUE(waitForLog("engine reading video yes, sound yes, signal yes")) << log();
  EXPECT_EQ(count("[warn] [decklink] Taken: Sim Taken is in use by another program (vMix, OBS, Media Express, or a "
                  "camera input in another app). Close it and Tavonel tries again. (0x80070005); using DirectShow.\n"),
            1u)
      << log();
  // The captured card's source opened on its pipes.
  const std::vector<std::string> opens = linesWith("\"cmd\":\"source_open\"");
  EXPECT_TRUE(std::any_of(opens.begin(), opens.end(), [](const std::string& l) {
    return l.find("movie=filename=") != std::string::npos && l.find("tavonel-dl-") != std::string::npos &&
           l.find("amovie=filename=") != std::string::npos;
  })) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}
