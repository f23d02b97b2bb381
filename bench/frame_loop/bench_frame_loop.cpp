// What the frame loop costs, measured on the real program (and the real engine) under a private Xvfb,
// on the screen a user sees (software OpenGL, as on a PC without a graphics driver):
//   - a first start with an empty show: the first-run page open, the program's CPU in % of one core
//     (the goal: under 5 %)
//   - a show of 9 live inputs (8 moving test pictures and a tone) on the switcher screen with their
//     cards, both monitors and the meters: the program's CPU (the goal: under 35 % of one core and at
//     most twice the peer at the same rate), its main thread's and its other threads' (the GL
//     rasteriser's among them), the display server's and the engine's beside it
//   - a show whose two data-driven graphics read 2 MB sources every 5 s: one header of a single name
//     repeated (a table far too wide) and one table of 200,000 cells at the limit; the worst frame
//     period of the window (the goal: under 100 ms) and whether the too-wide sentence was told
// and, as the peer, a plain Dear ImGui window on the same display that draws and presents every frame,
// made as the program makes its window (1600 x 900, resizable, then maximised by the window manager, as
// on a desktop: openbox runs on the display) and paced at the frame rate the program ran at on its first
// start, then at the rate it ran the live inputs at; both windows' sizes are printed beside the figures. Only inputs whose readers run steadily count
// as live. Last, the engine is killed and the time until the inputs that were live run in the new engine
// is measured.
//
//   bench_frame_loop [seconds per measurement = 20]
//   bench_frame_loop --peer FPS   (the peer window alone, until SIGTERM; the bench starts it itself)
#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/session/project.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::atomic<bool> peerStop{false};

// The peer: one SDL2 window with an OpenGL context, made and shown as the program's main window is, an
// ImGui frame with a few lines of text, cleared, drawn and swapped every frame, then a sleep to the next
// frame at `fps`.
int runPeer(double fps) {
  std::signal(SIGTERM, [](int) { peerStop = true; });
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* w = SDL_CreateWindow("peer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1600, 900,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!w) return 1;
  SDL_GLContext gl = SDL_GL_CreateContext(w);
  SDL_GL_SetSwapInterval(1);
  SDL_ShowWindow(w);
  SDL_MaximizeWindow(w);
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / std::clamp(fps, 1.0, 240.0)));
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(w, gl);
  ImGui_ImplOpenGL3_Init("#version 130");
  auto next = std::chrono::steady_clock::now();
  while (!peerStop) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##peer", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    for (int i = 0; i < 12; ++i) ImGui::Text("Input %d  (test, open)", i + 1);
    ImGui::End();
    ImGui::Render();
    glClearColor(0.067f, 0.082f, 0.106f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(w);
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (next > now) std::this_thread::sleep_until(next);
    else next = now;
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}

// The screen: openbox's Debian theme gives a maximised window a title bar 19 pixels high and no border,
// so a screen that much taller than full HD leaves both windows maximised at 1920 x 1080 (the sizes
// measured are printed beside the figures).
constexpr const char* kScreen = "1920x1099x24";

struct Xvfb {
  std::unique_ptr<sys::Child> child;
  std::string display;
  bool start() {
    sys::SpawnOptions o;
    o.out = sys::Stdio::Pipe;
    o.err = sys::Stdio::Null;
    auto c = sys::spawn({sys::findProgram("Xvfb"), "-displayfd", "1", "-screen", "0", kScreen, "-nolisten", "tcp",
                         "-noreset", "+extension", "GLX"},
                        o);
    if (!c) return false;
    child = std::move(*c);
    std::string out;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{child->stdoutFd(), POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[64];
        const ssize_t n = ::read(child->stdoutFd(), buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
      }
    }
    if (out.empty() || out[0] == '\n') return false;
    display = ":" + out.substr(0, out.find('\n'));
    return startManager();
  }

  // openbox with Debian's own settings, as on a desktop: it frames and maximises the windows, which a
  // bare server never does (there, the program's window stays at the 1600 x 900 it asks for). True
  // once it manages the display (it runs its start-up command then).
  std::unique_ptr<sys::Child> manager;
  bool startManager() {
    const std::string program = sys::findProgram("openbox");
    if (program.empty()) {
      std::fprintf(stderr, "bench_frame_loop: openbox is not installed (scripts/packages.d/window.txt)\n");
      return false;
    }
    const fs::path ready = fs::temp_directory_path() / ("tv-bench-openbox-" + std::to_string(::getpid()) + ".ready");
    fs::remove(ready);
    sys::SpawnOptions o;
    o.err = sys::Stdio::Null;
    o.env = {{"DISPLAY", display}};
    auto c = sys::spawn({program, "--sm-disable", "--startup", "touch '" + ready.string() + "'"}, o);
    if (!c) return false;
    manager = std::move(*c);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    const bool up = fs::exists(ready);
    fs::remove(ready);
    return up;
  }
  ~Xvfb() {
    if (manager) {
      manager->terminate();
      if (!manager->waitFor(5s)) manager->kill();
    }
  }
};

// What an X client on `display` writes until it ends.
std::string clientOutput(const std::string& display, std::vector<std::string> argv) {
  std::string out;
  argv[0] = sys::findProgram(argv[0]);
  if (argv[0].empty()) return out;
  sys::SpawnOptions o;
  o.out = sys::Stdio::Pipe;
  o.err = sys::Stdio::Null;
  o.env = {{"DISPLAY", display}};
  auto c = sys::spawn(argv, o);
  if (!c) return out;
  char buf[256];
  for (ssize_t n; (n = ::read((*c)->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  (*c)->waitFor(30s);
  return out;
}

// The size of the visible window `search` (xdotool's search arguments) finds, as "W x H" (the client
// area, asked of the server), or "?" without one (or without xdotool and xwininfo).
std::string windowSize(const std::string& display, const std::vector<std::string>& search) {
  std::vector<std::string> argv{"xdotool", "search", "--onlyvisible"};
  argv.insert(argv.end(), search.begin(), search.end());
  const std::string ids = clientOutput(display, argv);
  if (ids.empty() || ids[0] == '\n') return "?";
  const std::string info = clientOutput(display, {"xwininfo", "-id", ids.substr(0, ids.find('\n'))});
  const size_t w = info.find("Width:"), h = info.find("Height:");
  if (w == std::string::npos || h == std::string::npos) return "?";
  return std::to_string(std::atoi(info.c_str() + w + 6)) + " x " + std::to_string(std::atoi(info.c_str() + h + 7));
}

std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// CPU time of every thread of a process, in seconds (/proc/<pid>/stat, clock ticks).
double processCpu(int pid) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU time of one thread in seconds, to the nanosecond (/proc/<pid>/task/<tid>/schedstat).
double threadCpu(int pid, int tid) {
  std::istringstream s(readText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat"));
  unsigned long long ns = 0;
  s >> ns;
  return static_cast<double>(ns) / 1e9;
}

// The running processes named `comm` whose parent is `parent`, lowest pid first.
std::vector<int> childrenOf(int parent, const std::string& comm) {
  std::vector<int> pids;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = readText(e.path() / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' && stat.substr(open + 1, close - open - 1) == comm)
      pids.push_back(std::atoi(name.c_str()));
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The one such child with the highest pid (0 when there is none), and in `count` how many there are.
int childOf(int parent, const std::string& comm, int* count = nullptr) {
  const std::vector<int> pids = childrenOf(parent, comm);
  if (count) *count = static_cast<int>(pids.size());
  return pids.empty() ? 0 : pids.back();
}

// The ffmpeg children of the engine that are running now and were running, the same processes, 2 s
// before: an input whose reader fails and is started again never counts, however often it is restarted.
int steadyReaders(int engine) {
  const std::vector<int> before = childrenOf(engine, "ffmpeg");
  std::this_thread::sleep_for(2s);
  const std::vector<int> after = childrenOf(engine, "ffmpeg");
  std::vector<int> both;
  std::set_intersection(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(both));
  return static_cast<int>(both.size());
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The frame counts of the "ui frames (10 s): N, ..., worst W ms ..., D drawn" lines of a log, in order,
// with how many of those frames were drawn (-1 where the line does not say) and the worst frame
// period in ms (0 where it does not say).
std::vector<int> frameCounts(const fs::path& log, std::vector<int>* drawn = nullptr, std::vector<double>* worst = nullptr) {
  std::vector<int> counts;
  std::istringstream s(readText(log));
  for (std::string l; std::getline(s, l);) {
    const size_t at = l.find("ui frames (10 s): ");
    if (at == std::string::npos) continue;
    counts.push_back(std::atoi(l.c_str() + at + 18));
    if (worst) {
      const size_t w = l.find("/ worst ", at);
      worst->push_back(w != std::string::npos ? std::atof(l.c_str() + w + 8) : 0);
    }
    if (!drawn) continue;
    const size_t end = l.rfind(" drawn"), comma = l.rfind(", ", end);
    drawn->push_back(end != std::string::npos && comma != std::string::npos && comma > at
                         ? std::atoi(l.c_str() + comma + 2)
                         : -1);
  }
  return counts;
}

struct Figures {
  bool ok = false;
  int frames = 0, drawn = 0;
  double worstMs = 0;  // the worst frame period of the windows measured
  double seconds = 0, mainCpu = 0, programCpu = 0, engineCpu = 0, displayCpu = 0;
  double inputsBack = -1;  // seconds from killing the engine to all inputs running in the next one
  int live = 0;            // inputs whose readers ran steadily in the engine when the measurement began
  std::string window;      // the main window's size when the measurement began
};

// Runs the program on `display` with its own data folder, optionally on a project, until `inputs`
// sources run in its engine, then measures between two timing lines of its log `windows` apart.
Figures measureProgram(const std::string& display, int displayPid, const fs::path& data,
                       const std::vector<std::string>& args, int inputs, int windows) {
  Figures f;
  sys::SpawnOptions o;
  o.env = {{"DISPLAY", display}, {"TAVONEL_DATA_DIR", data.string()}};
  o.err = sys::Stdio::Null;
  std::vector<std::string> argv{sys::exeFolder() + "/tavonel"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto c = sys::spawn(argv, o);
  if (!c) return f;
  std::unique_ptr<sys::Child> program = std::move(*c);
  const int pid = program->pid();
  const fs::path log = data / "logs" / "tavonel.log";
  int engine = 0;
  if (!waitFor([&] {
        int n = 0;
        engine = childOf(pid, "tavonel-engine");
        if (engine) n = steadyReaders(engine);
        return engine != 0 && n >= inputs && readText(log).find("GPU: ") != std::string::npos;
      },
               120s)) {
    // Measured all the same with the inputs that did come up: the figures say how many those were.
    if (!engine || readText(log).find("GPU: ") == std::string::npos) return f;
  }
  f.live = steadyReaders(engine);
  // Start at a fresh timing line, so the frames counted are exactly those measured.
  const size_t before = frameCounts(log).size();
  if (!waitFor([&] { return frameCounts(log).size() > before; }, 30s)) return f;
  f.window = windowSize(display, {"--class", "^tavonel$"});
  const auto t0 = std::chrono::steady_clock::now();
  const double main0 = threadCpu(pid, pid), prog0 = processCpu(pid), eng0 = processCpu(engine),
               disp0 = processCpu(displayPid);
  if (!waitFor([&] { return frameCounts(log).size() >= before + 1 + static_cast<size_t>(windows); },
               std::chrono::seconds(15 * windows + 30)))
    return f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.mainCpu = threadCpu(pid, pid) - main0;
  f.programCpu = processCpu(pid) - prog0;
  f.engineCpu = processCpu(engine) - eng0;
  f.displayCpu = processCpu(displayPid) - disp0;
  std::vector<int> drawn;
  std::vector<double> worst;
  const auto counts = frameCounts(log, &drawn, &worst);
  for (size_t i = before + 1; i < before + 1 + static_cast<size_t>(windows); ++i) {
    f.frames += counts[i];
    f.drawn += std::max(0, drawn[i]);
  }
  for (size_t i = before + 1; i < before + 1 + static_cast<size_t>(windows) && i < worst.size(); ++i)
    f.worstMs = std::max(f.worstMs, worst[i]);
  if (inputs > 0) {
    ::kill(engine, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    if (waitFor([&] {
          int n = 0;
          const int next = childOf(pid, "tavonel-engine");
          if (next && next != engine) childOf(next, "ffmpeg", &n);
          return n >= f.live;
        },
                60s))
      f.inputsBack = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  }
  program->terminate();
  if (!program->waitFor(30s)) program->kill();
  f.ok = f.frames > 0;
  return f;
}

struct PeerFigures {
  double cpu = -1, display = 0;  // % of one core: the peer's, the display server's beside it
  std::string window;
};

// The peer alone on the display for the same time, at `fps`, from once its window shows maximised.
PeerFigures measurePeer(const std::string& display, int displayPid, double seconds, double fps) {
  PeerFigures f;
  sys::SpawnOptions o;
  o.env = {{"DISPLAY", display}};
  o.err = sys::Stdio::Null;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.3f", fps);
  auto c = sys::spawn({sys::exeFolder() + "/bench_frame_loop", "--peer", rate}, o);
  if (!c) return f;
  const auto started = std::chrono::steady_clock::now();
  // Shown and maximised: its size stops changing. A moment more for its first frames at that size.
  std::string last;
  waitFor([&] {
    const std::string now = windowSize(display, {"--name", "^peer$"});
    const bool settled = now != "?" && now == last && now != "1600 x 900";
    last = now;
    return settled;
  },
          30s);
  while (std::chrono::steady_clock::now() - started < 3s) std::this_thread::sleep_for(50ms);
  f.window = last;
  const int pid = (*c)->pid();
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = processCpu(pid), disp0 = processCpu(displayPid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.cpu = (processCpu(pid) - cpu0) / elapsed * 100;
  f.display = (processCpu(displayPid) - disp0) / elapsed * 100;
  (*c)->terminate();
  if (!(*c)->waitFor(10s)) (*c)->kill();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--peer") return runPeer(argc > 2 ? std::atof(argv[2]) : 60);
  const int windows = std::max(1, (argc > 1 ? std::atoi(argv[1]) : 20) / 10);
  Xvfb x;
  if (!x.start()) {
    std::fprintf(stderr, "bench_frame_loop: Xvfb could not start\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("tv-bench-frame-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);

  // A fresh data folder: the program greets a first start with its first-run page.
  const Figures idle = measureProgram(x.display, x.child->pid(), dir / "idle", {}, 0, windows);
  json inputs = json::array();
  for (int i = 0; i < 8; ++i)
    inputs.push_back({{"id", "in" + std::to_string(i + 1)}, {"kind", "test"}, {"name", "Camera " + std::to_string(i + 1)},
                      {"graph", "testsrc2=size=640x360:rate=30"}});
  inputs.push_back({{"id", "in9"}, {"kind", "test"}, {"name", "Tone"}, {"graph", "sine=frequency=440"}});
  const int live = static_cast<int>(inputs.size());
  const fs::path show = dir / "nine.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
  // The same data folder as a user's after the first start: language, system check and the welcome
  // tour settled, so the switcher screen itself is what shows (the tour dims the whole window under
  // its card, which a first start alone shows).
  const fs::path busyData = dir / "busy";
  fs::create_directories(busyData);
  std::ofstream(busyData / "settings.json") << R"({"importedElectron": true, "language": "en", "systemCheck": false, "tours": {"off": true}})";
  const Figures busy = measureProgram(x.display, x.child->pid(), busyData, {show.string()}, live, windows);

  // Data-driven graphics over 2 MB sources, read again every 5 s, with the renderer running.
  std::string repeated, wide = "a,b,c,d,e,f,g,h,i,j\n";
  while (repeated.size() + 2 <= (2u << 20)) repeated += "a,";
  for (int r = 0; r < 19999; ++r) wide += "12345678,23456789,34567890,45678901,56789012,67890123,78901234,89012345,90123456,01234567\n";
  std::ofstream(dir / "repeated.csv") << repeated;
  std::ofstream(dir / "wide.csv") << wide;
  const auto bound = [&](const std::string& id, const fs::path& file) {
    return json{{"id", id},
                {"type", "template"},
                {"name", "Data " + id},
                {"tpl", {{"fields", json::array({{{"id", "a"}}, {{"id", "b"}}})}}},
                {"data", {{"enabled", true}, {"kind", "file"}, {"path", file.string()}, {"refreshSec", 5}}}};
  };
  const fs::path dataShow = dir / "data.tvn";
  tavonel::writeProjectFile(dataShow,
                            json{{"inputs", json::array({inputs[0]})},
                                 {"graphics", json::array({bound("g1", dir / "repeated.csv"), bound("g2", dir / "wide.csv")})},
                                 {"programIndex", 0},
                                 {"previewIndex", 0}},
                            "3.0.2");
  const fs::path dataData = dir / "data";
  fs::create_directories(dataData);
  std::ofstream(dataData / "settings.json") << R"({"importedElectron": true, "language": "en", "systemCheck": false, "tours": {"off": true}})";
  const Figures data = measureProgram(x.display, x.child->pid(), dataData, {dataShow.string()}, 1, windows);
  const bool toldTooWide =
      readText(dataData / "logs" / "tavonel.log").find("graphics data: \u201cData g1\u201d: The table is too wide") !=
      std::string::npos;

  // The peer at the frame rate the program ran its first start at (60 when that did not run).
  const double idleRate = idle.ok && idle.seconds > 0 ? idle.frames / idle.seconds : 60;
  const PeerFigures peer = measurePeer(x.display, x.child->pid(), idle.seconds > 0 ? idle.seconds : 10, idleRate);
  // And at the rate the show of live inputs ran at: the window of an idle show is judged against a plain
  // one of its size drawing as often.
  const double busyRate = busy.ok && busy.seconds > 0 ? busy.frames / busy.seconds : 30;
  const PeerFigures busyPeer = measurePeer(x.display, x.child->pid(), busy.seconds > 0 ? busy.seconds : 10, busyRate);
  fs::remove_all(dir);
  if (!idle.ok || !busy.ok) {
    std::fprintf(stderr, "bench_frame_loop: the program did not run as expected (%s)\n",
                 !idle.ok ? "first start" : "live inputs");
    return 1;
  }

  const auto pct = [](double cpu, double seconds) { return cpu / seconds * 100; };
  std::printf("frame loop under Xvfb with openbox (software OpenGL), %.0f s per measurement; windows: program %s "
              "(first start), %s (live inputs), peer %s\n",
              idle.seconds, idle.window.c_str(), busy.window.c_str(), peer.window.c_str());
  // Per drawn frame too: on a loaded machine the rates move, and the cost of a drawn frame tells two
  // versions apart where the percentages alone would not.
  const auto perDrawn = [](double cpu, int drawn) { return drawn > 0 ? cpu / drawn * 1e3 : 0.0; };
  std::printf("  first start, empty show, first-run page: %5.1f frames/s (%.1f drawn), program %5.2f %% of one core "
              "(goal under 5 %%), main thread %.2f ms per frame, display server %5.2f %%\n",
              idle.frames / idle.seconds, idle.drawn / idle.seconds, pct(idle.programCpu, idle.seconds),
              idle.mainCpu / idle.frames * 1e3, pct(idle.displayCpu, idle.seconds));
  std::printf("  %d of %d inputs live, cards, monitors, meters: %5.1f frames/s (%.1f drawn), program %5.1f %% of one core "
              "(goal under 35 %%, %.2f ms per drawn frame): main thread %5.1f %% (%.3f ms per frame), other threads "
              "%5.1f %%; display server %5.1f %%, engine %6.1f %%\n",
              busy.live, live, busy.frames / busy.seconds, busy.drawn / busy.seconds, pct(busy.programCpu, busy.seconds),
              perDrawn(busy.programCpu, busy.drawn), pct(busy.mainCpu, busy.seconds), busy.mainCpu / busy.frames * 1e3,
              pct(busy.programCpu - busy.mainCpu, busy.seconds), pct(busy.displayCpu, busy.seconds),
              pct(busy.engineCpu, busy.seconds));
  std::printf("  engine killed with %d inputs live: all running in the new engine after %.2f s "
              "(the restart waits 1.5 s; goal under 3 s)\n",
              busy.live, busy.inputsBack);
  std::printf("  two data graphics over 2 MB sources read every 5 s (one far too wide, one of 200,000 cells): worst "
              "frame period %.1f ms (goal under 100 ms), %5.1f frames/s; the too-wide sentence %s\n",
              data.worstMs, data.ok ? data.frames / data.seconds : 0.0, toldTooWide ? "was told" : "was NOT told");
  std::printf("  peer: a plain Dear ImGui window drawing every frame at %.1f frames/s (the program's first-start rate): "
              "%5.2f %% of one core, display server %5.2f %%; the program's first start is %.2f x the peer\n",
              idleRate, peer.cpu, peer.display, peer.cpu > 0 ? pct(idle.programCpu, idle.seconds) / peer.cpu : 0.0);
  std::printf("  peer: the same window drawing every frame at %.1f frames/s (the live inputs' rate), %s: %5.2f %% of one "
              "core, display server %5.2f %%; the program with live inputs is %.2f x the peer (goal at most 2)\n",
              busyRate, busyPeer.window.c_str(), busyPeer.cpu, busyPeer.display,
              busyPeer.cpu > 0 ? pct(busy.programCpu, busy.seconds) / busyPeer.cpu : 0.0);
  return 0;
}
