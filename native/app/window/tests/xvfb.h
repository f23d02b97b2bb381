#pragma once
// A private X server for the window's smoke tests. Xvfb picks a free display number itself and tells
// it on a pipe, so tests running in parallel never share or fight over a display.
//
// A window manager (Debian's openbox) runs on it as on a desktop, when it is installed: it places,
// frames, maximises and resizes the program's windows, which a bare server never does. A test that
// needs a bare server sets `windowManager` false before start; TAVONEL_TEST_WM=none does so for all.
//
// The desktop keeps room for panels at the right (320) and at the bottom (180): the work area is the
// 1600 x 900 at the top-left corner that the program's window has on a bare server (the size it asks
// for, which no one maximises there), so the window the program maximises is the one every screen
// test measures its pictures from, and a maximised window is smaller than the screen, as on a desktop.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sys/process.h"

namespace tavonel::testing {

// The program's main window as xdotool's title pattern finds it, and no page: a page's window may be
// titled "Tavonel System Check" or "Tavonel — Language".
inline constexpr const char* kMainWindowTitle = "^Tavonel( - TEST COPY .*)?$";

struct Xvfb {
  std::unique_ptr<sys::Child> child;
  std::string display;  // ":N" once started
  // Screens after the first ("1280x720x24"), each a display of its own to the program.
  std::vector<std::string> moreScreens;
  // Monitors side by side on one screen, left to right ("1920x1080", "1280x720"), the first the
  // primary: one desktop a window moves across, as a machine with two displays has. Xvfb has one
  // monitor only, so these run on Xorg's dummy driver (and xrandr lays them out); a machine without
  // them cannot start the server.
  std::vector<std::string> monitors;
  bool windowManager = true;
  std::unique_ptr<sys::Child> manager;  // openbox, once it has started

  // The first screen's work area: what the window manager leaves of it beside the panels' room, or
  // the whole screen on a bare server.
  struct Area {
    int x = 0, y = 0, width = 1920, height = 1080;
  };
  Area workArea() const { return manager ? Area{0, 0, 1920 - kPanelsRight, 1080 - kPanelsBottom} : Area{}; }
  static constexpr int kPanelsRight = 320, kPanelsBottom = 180;

  // Starts the server and sets DISPLAY for this process. False (with `error`) when it cannot.
  bool start(std::string& error) {
    if (!monitors.empty()) return startMonitors(error);
    std::string program = sys::findProgram("Xvfb");
    if (program.empty()) {
      error = "Xvfb is not installed";
      return false;
    }
    sys::SpawnOptions opts{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
    std::vector<std::string> argv{program, "-displayfd", "1", "-screen", "0", "1920x1080x24"};
    for (size_t i = 0; i < moreScreens.size(); ++i)
      argv.insert(argv.end(), {"-screen", std::to_string(i + 1), moreScreens[i]});
    argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset", "-br", "+extension", "GLX"});
    auto c = sys::spawn(argv, opts);
    if (!c) {
      error = c.error;
      return false;
    }
    child = std::move(*c);
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{child->stdoutFd(), POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[64];
        ssize_t n = ::read(child->stdoutFd(), buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
      }
    }
    size_t nl = out.find('\n');
    if (nl == std::string::npos || nl == 0) {
      error = "Xvfb did not report a display";
      return false;
    }
    display = ":" + out.substr(0, nl);
    ::setenv("DISPLAY", display.c_str(), 1);
    const char* wm = std::getenv("TAVONEL_TEST_WM");
    if (windowManager && !(wm && std::string(wm) == "none")) return startManager(error);
    return true;
  }

  // The server's display number from -displayfd on the child's standard output.
  bool readDisplay(std::string& error, std::chrono::seconds limit) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{child->stdoutFd(), POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[64];
        const ssize_t n = ::read(child->stdoutFd(), buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
      }
    }
    const size_t nl = out.find('\n');
    if (nl == std::string::npos || nl == 0) {
      error = "the X server did not report a display";
      return false;
    }
    display = ":" + out.substr(0, nl);
    ::setenv("DISPLAY", display.c_str(), 1);
    return true;
  }

  // Xorg with the dummy driver, its outputs set to `monitors` side by side.
  bool startMonitors(std::string& error) {
    const std::string xorg = sys::findProgram("Xorg"), xrandr = sys::findProgram("xrandr");
    if (xorg.empty() || xrandr.empty() || !std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so")) {
      error = "two monitors need Xorg's dummy driver and xrandr (xserver-xorg-video-dummy, x11-xserver-utils)";
      return false;
    }
    static int serial = 0;
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("tv-xorg-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    config = base.string() + ".conf";
    std::ofstream(config) << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 256000\nEndSection\n"
                             "Section \"Monitor\"\n  Identifier \"m\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\nEndSection\n"
                             "Section \"Screen\"\n  Identifier \"s\"\n  Device \"dummy\"\n  Monitor \"m\"\n  DefaultDepth 24\n"
                             "  SubSection \"Display\"\n    Depth 24\n    Virtual 8192 4096\n  EndSubSection\nEndSection\n";
    sys::SpawnOptions opts{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
    auto c = sys::spawn({xorg, "-displayfd", "1", "-config", config, "-logfile", base.string() + ".log", "-noreset",
                         "-nolisten", "tcp"},
                        opts);
    if (!c) {
      error = c.error;
      return false;
    }
    child = std::move(*c);
    if (!readDisplay(error, std::chrono::seconds(30))) return false;
    // Each monitor's mode added to its output, then all of them laid out left to right at once.
    std::vector<std::string> layout{xrandr};
    int x = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
      const std::string output = "DUMMY" + std::to_string(i), mode = monitors[i];
      const int w = std::atoi(mode.c_str()), h = std::atoi(mode.c_str() + mode.find('x') + 1);
      // A mode of that size at 60 Hz unless the server has one of that name already.
      const long clock = static_cast<long>(w + 24) * (h + 3) * 60 / 1000;  // kHz
      runQuietly({xrandr, "--newmode", mode, std::to_string(clock / 1000) + "." + std::to_string(clock % 1000 / 100), std::to_string(w),
                  std::to_string(w + 8), std::to_string(w + 16), std::to_string(w + 24), std::to_string(h),
                  std::to_string(h + 1), std::to_string(h + 2), std::to_string(h + 3)});
      runQuietly({xrandr, "--addmode", output, mode});
      layout.insert(layout.end(), {"--output", output, "--mode", mode, "--pos", std::to_string(x) + "x0"});
      if (i == 0) layout.push_back("--primary");
      x += w;
    }
    if (!runQuietly(layout)) {
      error = "xrandr could not lay the monitors out";
      return false;
    }
    // A full query, which has the server look at its outputs again: until one, the state it hands
    // out without looking (what SDL reads) still has the added monitors unplugged.
    runQuietly({xrandr});
    const char* wm = std::getenv("TAVONEL_TEST_WM");
    if (windowManager && !(wm && std::string(wm) == "none")) return startManager(error);
    return true;
  }
  // Runs an X client on this display to its end; true when it ended with 0.
  bool runQuietly(const std::vector<std::string>& argv) const {
    sys::SpawnOptions q{.err = sys::Stdio::Null, .env = {{"DISPLAY", display}}};
    auto x = sys::spawn(argv, q);
    return x && (*x)->waitFor(std::chrono::seconds(30)) && (*x)->exitCode() == 0;
  }
  std::string config;  // Xorg's, removed at the end

  // openbox on the display; true once it manages it (it runs its start-up command then). Not installed:
  // the server stays bare.
  bool startManager(std::string& error) {
    const std::string program = sys::findProgram("openbox");
    if (program.empty()) return true;
    const std::filesystem::path ready = std::filesystem::temp_directory_path() /
                                        ("tv-openbox-" + std::to_string(::getpid()) + display.substr(1) + ".ready");
    std::filesystem::remove(ready);
    // Debian's own settings, with these changes for the tests. No key bindings: its Ctrl+Alt+arrows (for
    // desktops) would take chords the program's shortcuts use, which a test presses. The panels' room.
    // The program's main window (titled with the program's name alone, or as a test copy) drawn without a frame and put
    // at the work area's top-left corner when it first shows: it is there at once, in the size it asked
    // for, and stays there when the program maximises it a moment later, so a test that finds the
    // window before that measures from where it stays. Whatever a test then does to the window, the
    // window manager does as on any desktop.
    const std::filesystem::path config = std::filesystem::path(ready).replace_extension(".xml");
    {
      std::ifstream in("/etc/xdg/openbox/rc.xml");
      std::string rc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (rc.find("</openbox_config>") == std::string::npos)
        rc = "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\"></openbox_config>\n";
      const auto replace = [&rc](const std::string& element, const std::string& with) {
        const size_t open = rc.find("<" + element + ">"), close = rc.find("</" + element + ">");
        if (open != std::string::npos && close != std::string::npos && close > open)
          rc.replace(open, close + element.size() + 3 - open, with);
        else
          rc.insert(rc.find("</openbox_config>"), with + "\n");
      };
      replace("keyboard", "<keyboard/>");
      replace("margins", "<margins><top>0</top><bottom>" + std::to_string(kPanelsBottom) + "</bottom><left>0</left><right>" +
                             std::to_string(kPanelsRight) + "</right></margins>");
      // A test copy's main window says so in its title; the rule is the same for both.
      std::string rule;
      for (const char* title : {"Tavonel", "Tavonel - TEST COPY (automated test: your mouse does nothing here)"})
        rule += std::string("<application title=\"") + title + "\" type=\"normal\"><decor>no</decor>"
                "<position force=\"yes\"><x>0</x><y>0</y><monitor>1</monitor></position></application>\n";
      const size_t apps = rc.find("</applications>");
      if (apps != std::string::npos) rc.insert(apps, rule);
      else rc.insert(rc.find("</openbox_config>"), "<applications>" + rule + "</applications>\n");
      std::ofstream(config) << rc;
    }
    sys::SpawnOptions opts{.err = sys::Stdio::Null, .env = {{"DISPLAY", display}}};
    auto c = sys::spawn({program, "--sm-disable", "--config-file", config.string(), "--startup", "touch '" + ready.string() + "'"},
                        opts);
    if (!c) {
      error = c.error;
      return false;
    }
    manager = std::move(*c);
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !std::filesystem::exists(ready) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool up = std::filesystem::exists(ready);
    std::filesystem::remove(ready);
    std::filesystem::remove(config);
    if (!up) {
      error = "openbox did not start on " + display;
      return false;
    }
    // The pointer rests in the corner outside the program's window, as on a bare server where nothing
    // tells a new window that the pointer is over it: no control shows hovered in what a test measures.
    if (const std::string xdotool = sys::findProgram("xdotool"); !xdotool.empty()) {
      sys::SpawnOptions q{.err = sys::Stdio::Null, .env = {{"DISPLAY", display}}};
      if (auto m = sys::spawn({xdotool, "mousemove", "1919", "1079"}, q)) (*m)->waitFor(std::chrono::seconds(10));
    }
    return true;
  }

  // Where the first visible window whose title matches `name` (xdotool's pattern) has its client area
  // on the screen, wherever the window manager placed and framed it: asked of the server, as xdotool's
  // own geometry counts a frame's title bar twice. False while there is no such window, or without
  // xdotool and xwininfo.
  bool windowOrigin(const std::string& name, int& left, int& top) const {
    const std::string ids = clientOutput({"xdotool", "search", "--onlyvisible", "--name", name});
    const size_t end = ids.find('\n');
    if (ids.empty() || end == 0) return false;
    const std::string info = clientOutput({"xwininfo", "-id", ids.substr(0, end)});
    const std::string xKey = "Absolute upper-left X:", yKey = "Absolute upper-left Y:";
    const size_t xs = info.find(xKey), ys = info.find(yKey);
    if (xs == std::string::npos || ys == std::string::npos) return false;
    left = std::atoi(info.c_str() + xs + xKey.size());
    top = std::atoi(info.c_str() + ys + yKey.size());
    return true;
  }

  // Whether the program's main window is on screen within `limit`. Its splash has the same name and
  // shows first: keys sent then went to the hidden main window, which cannot take the keyboard, and
  // were lost, so a test waited out its whole bound for what they should have done.
  bool programWindowShown(std::chrono::seconds limit = std::chrono::seconds(60)) const {
    for (auto end = std::chrono::steady_clock::now() + limit;;) {
      if (!clientOutput({"xdotool", "search", "--onlyvisible", "--class", "^tavonel$"}).empty()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }

  // What an X client on this display (argv[0] looked up on the path) writes until it ends.
  std::string clientOutput(std::vector<std::string> argv) const {
    std::string out;
    argv[0] = sys::findProgram(argv[0]);
    if (argv[0].empty()) return out;
    sys::SpawnOptions q{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null, .env = {{"DISPLAY", display}}};
    auto x = sys::spawn(argv, q);
    if (!x) return out;
    char buf[256];
    for (ssize_t n; (n = ::read((*x)->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    (*x)->waitFor(std::chrono::seconds(60));
    return out;
  }

  ~Xvfb() {
    if (manager) {
      manager->terminate();
      if (!manager->waitFor(std::chrono::seconds(5))) manager->kill();
    }
    if (child) {
      child->terminate();
      if (!child->waitFor(std::chrono::seconds(5))) child->kill();
    }
    if (!config.empty()) {
      std::error_code ec;
      std::filesystem::remove(config, ec);
      std::filesystem::remove(std::filesystem::path(config).replace_extension(".log"), ec);
    }
  }
};

}  // namespace tavonel::testing
