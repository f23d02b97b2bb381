#pragma once
// A private X server for the window's smoke tests. Xvfb picks a free display number itself and tells
// it on a pipe, so tests running in parallel never share or fight over a display.
//
// A window manager (Debian's openbox) runs on it as on a desktop, when it is installed: it places,
// frames, maximises and resizes the program's windows, which a bare server never does. A test that
// needs a bare server sets `windowManager` false before start; TAVONEL_TEST_WM=none does so for all.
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

struct Xvfb {
  std::unique_ptr<sys::Child> child;
  std::string display;  // ":N" once started
  // Screens after the first ("1280x720x24"), each a display of its own to the program.
  std::vector<std::string> moreScreens;
  bool windowManager = true;
  // Room kept at the right (320) and at the bottom (180) for a desktop's panels, so that a maximised
  // window is smaller than the screen: for tests of what the window manager does to the window. Others
  // have the whole screen as the work area, the test copy's window covering it.
  bool panels = false;
  std::unique_ptr<sys::Child> manager;  // openbox, once it has started

  // Starts the server and sets DISPLAY for this process. False (with `error`) when it cannot.
  bool start(std::string& error) {
    std::string program = sys::findProgram("Xvfb");
    if (program.empty()) {
      error = "Xvfb is not installed";
      return false;
    }
    sys::SpawnOptions opts;
    opts.out = sys::Stdio::Pipe;
    opts.err = sys::Stdio::Null;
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

  // openbox on the display; true once it manages it (it runs its start-up command then). Not installed:
  // the server stays bare.
  bool startManager(std::string& error) {
    const std::string program = sys::findProgram("openbox");
    if (program.empty()) return true;
    const std::filesystem::path ready = std::filesystem::temp_directory_path() /
                                        ("tv-openbox-" + std::to_string(::getpid()) + display.substr(1) + ".ready");
    std::filesystem::remove(ready);
    // Debian's own settings, with these changes for the tests. No key bindings: its Ctrl+Alt+arrows (for
    // desktops) would take chords the program's shortcuts use, which a test presses. The program's main
    // window drawn without a frame, so that it has the work area's top-left corner that the screen tests
    // measure their pictures from, and the panels' room when asked for. Whatever a test then does to the
    // window, the window manager does as on any desktop.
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
      replace("margins", panels ? "<margins><top>0</top><bottom>180</bottom><left>0</left><right>320</right></margins>"
                                : "<margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>");
      const std::string rule = "<application title=\"Tavonel\" type=\"normal\"><decor>no</decor></application>\n";
      const size_t apps = rc.find("</applications>");
      if (apps != std::string::npos) rc.insert(apps, rule);
      else rc.insert(rc.find("</openbox_config>"), "<applications>" + rule + "</applications>\n");
      std::ofstream(config) << rc;
    }
    sys::SpawnOptions opts;
    opts.err = sys::Stdio::Null;
    opts.env = {{"DISPLAY", display}};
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
      sys::SpawnOptions q;
      q.env = {{"DISPLAY", display}};
      q.err = sys::Stdio::Null;
      if (auto m = sys::spawn({xdotool, "mousemove", "1919", "1079"}, q)) (*m)->waitFor(std::chrono::seconds(10));
    }
    return true;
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
  }
};

}  // namespace tavonel::testing
