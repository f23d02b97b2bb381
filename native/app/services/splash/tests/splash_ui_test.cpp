// The splash in a real start-up: the demo program on a private Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/window/tests/xvfb.h"
#include "sys/lines.h"
#include "sys/process.h"

// Last: Xlib defines macros (Status, None) that would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether a mapped top-level window of the splash's class is on the display.
// A window manager's frames come and go while the tree is read: a window gone between the listing and
// the question about it is no error of the program's.
int ignoreGoneWindows(Display*, XErrorEvent*) { return 0; }

// The mapped splash window, a child of the root (override-redirect, or on a bare server) or of a window
// manager's frame; 0 while there is none.
Window mappedSplash(Display* dpy, Window parent, int depth, XWindowAttributes& a) {
  Window root, up, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(dpy, parent, &root, &up, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XClassHint cls{};
    if (XGetClassHint(dpy, kids[i], &cls)) {
      if (std::string(cls.res_class) == "TavonelSplash" && XGetWindowAttributes(dpy, kids[i], &a) &&
          a.map_state == IsViewable)
        found = kids[i];
      XFree(cls.res_name);
      XFree(cls.res_class);
    }
    if (!found && depth > 0) found = mappedSplash(dpy, kids[i], depth - 1, a);
  }
  if (kids) XFree(kids);
  return found;
}

bool splashIn(Display* dpy, Window parent, int depth) {
  XWindowAttributes a{};
  return mappedSplash(dpy, parent, depth, a) && a.width == 480 && a.height == 300;
}

// The splash window's place on the desktop: true with its left and top corner once it is mapped.
bool splashPlace(Display* dpy, Window parent, int depth, int& x, int& y) {
  XWindowAttributes a{};
  const Window w = mappedSplash(dpy, parent, depth, a);
  Window child = 0;
  return w && XTranslateCoordinates(dpy, w, a.root, 0, 0, &x, &y, &child);
}

bool splashShown(Display* dpy) {
  const auto previous = XSetErrorHandler(ignoreGoneWindows);
  const bool found = splashIn(dpy, DefaultRootWindow(dpy), 2);
  XSync(dpy, False);
  XSetErrorHandler(previous);
  return found;
}

struct Demo {
  tavonel::testing::Xvfb xvfb;
  fs::path data;
  std::unique_ptr<sys::Child> child;
  std::unique_ptr<sys::LineReader> out;
  Display* dpy = nullptr;

  void start(const std::vector<std::pair<std::string, std::string>>& env) {
    std::string error;
    ASSERT_TRUE(xvfb.start(error)) << error;
    char tmpl[] = "/tmp/tvdemo-XXXXXX";
    data = ::mkdtemp(tmpl);
    sys::SpawnOptions o;
    o.out = sys::Stdio::Pipe;
    o.err = sys::Stdio::Null;
    o.env = env;
    o.env.push_back({"TAVONEL_DATA_DIR", data.string()});
    o.env.push_back({"DISPLAY", xvfb.display});
    o.env.push_back({"SDL_AUDIODRIVER", "dummy"});
    // A sanitizer build's fault handler would answer the crash test before the program's own.
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":handle_segv=0:handle_abort=0"});
    o.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS"};
    auto c = sys::spawn({sys::exeFolder() + "/splash_startup_demo"}, o);
    ASSERT_TRUE(c) << c.error;
    child = std::move(*c);
    out = std::make_unique<sys::LineReader>(child->stdoutFd());
    dpy = XOpenDisplay(xvfb.display.c_str());
    ASSERT_NE(dpy, nullptr);
  }
  std::string line() {
    std::string l;
    return out->next(l) == sys::LineReader::Status::Line ? l : "<end>";
  }
  ~Demo() {
    if (dpy) XCloseDisplay(dpy);
    child.reset();
    std::error_code ec;
    fs::remove_all(data, ec);
  }
};

TEST(SplashStartUp, TheSplashShowsOnItsOwnThreadAndTheWindowAfterItCloses) {
  Demo d;
  d.start({{"TAVONEL_SPLASH_HOLD", "0"}});
  ASSERT_EQ(d.line(), "splash:started");
  bool seen = false;
  for (int i = 0; i < 300 && !seen; ++i) {
    seen = splashShown(d.dpy);
    if (!seen) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(seen) << "the splash window appeared during start-up";
  // While the interface thread was busy for 1.5 s, the splash kept drawing.
  const std::string frames = d.line();
  ASSERT_EQ(frames.rfind("splash:frames ", 0), 0u) << frames;
  EXPECT_GE(std::stoi(frames.substr(14)), 3);
  EXPECT_TRUE(splashShown(d.dpy));
  EXPECT_EQ(d.line(), "splash:closed");
  EXPECT_FALSE(splashShown(d.dpy)) << "the splash is gone before the main window shows";
  EXPECT_EQ(d.line(), "window:shown");
  EXPECT_EQ(d.line(), "bye");
  ASSERT_TRUE(d.child->waitFor(60s));
  EXPECT_EQ(d.child->exitCode(), 0);
}

// Two monitors side by side make one desktop twice as wide: centred on it, the splash would straddle
// them. It opens in the middle of the primary one.
TEST(SplashStartUp, TheSplashIsCentredOnThePrimaryMonitor) {
  Demo d;
  d.xvfb.monitors = {"1920x1080", "1920x1080"};
  d.xvfb.windowManager = false;  // the place the splash asks for, as no manager moves it
  d.start({{"TAVONEL_SPLASH_HOLD", "0"}});
  ASSERT_EQ(d.line(), "splash:started");
  int x = -1, y = -1;
  bool seen = false;
  for (int i = 0; i < 300 && !seen; ++i) {
    const auto previous = XSetErrorHandler(ignoreGoneWindows);
    seen = splashPlace(d.dpy, DefaultRootWindow(d.dpy), 2, x, y);
    XSync(d.dpy, False);
    XSetErrorHandler(previous);
    if (!seen) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(x, (1920 - 480) / 2);
  EXPECT_EQ(y, (1080 - 300) / 2);
}

TEST(SplashStartUp, WithoutASplashThreadStartUpStillShowsTheWindow) {
  Demo d;
  d.start({{"TAVONEL_SPLASH_NO_THREAD", "1"}});
  EXPECT_EQ(d.line(), "splash:started");
  EXPECT_EQ(d.line(), "splash:frames 0");
  EXPECT_EQ(d.line(), "splash:closed");
  EXPECT_EQ(d.line(), "window:shown");
  EXPECT_EQ(d.line(), "bye");
  ASSERT_TRUE(d.child->waitFor(60s));
  EXPECT_EQ(d.child->exitCode(), 0);
}

TEST(SplashStartUp, TheCrashTestLeavesAReportAndTheNextStartPostsTheNoticeOnce) {
  fs::path data;
  {
    Demo d;
    d.start({{"TAVONEL_CRASH_TEST", "1"}, {"TAVONEL_SPLASH_NO_THREAD", "1"}});
    data = d.data;
    while (d.line() != "<end>") {
    }
    ASSERT_TRUE(d.child->waitFor(60s));
    EXPECT_FALSE(d.child->exitCode().has_value());
    size_t dumps = 0;
    for (const auto& e : fs::directory_iterator(data / "crashes"))
      dumps += e.path().extension() == ".dmp";
    EXPECT_EQ(dumps, 1u);
    std::ifstream log(data / "logs" / "tavonel.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("CRASH: unhandled signal, exception 0x0000000B"), std::string::npos) << text;
    // The next start on the same data folder (kept for it) tells the operator once.
    fs::rename(data, data.string() + "-kept");
  }
  const fs::path kept = data.string() + "-kept";
  for (int run = 0; run < 2; ++run) {
    tavonel::testing::Xvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(error)) << error;
    sys::SpawnOptions o;
    o.out = sys::Stdio::Pipe;
    o.err = sys::Stdio::Null;
    o.env = {{"TAVONEL_DATA_DIR", kept.string()}, {"DISPLAY", xvfb.display}, {"TAVONEL_SPLASH_NO_THREAD", "1"}};
    o.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS", "TAVONEL_CRASH_TEST"};
    auto c = sys::spawn({sys::exeFolder() + "/splash_startup_demo"}, o);
    ASSERT_TRUE(c) << c.error;
    sys::LineReader out((*c)->stdoutFd());
    std::string l;
    int crashNotices = 0;
    while (out.next(l) == sys::LineReader::Status::Line) crashNotices += l == "notice:crash";
    ASSERT_TRUE((*c)->waitFor(60s));
    EXPECT_EQ(crashNotices, run == 0 ? 1 : 0) << "run " << run;
  }
  fs::remove_all(kept);
}

}  // namespace
