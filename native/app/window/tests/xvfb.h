#pragma once
// A private X server for the window's smoke tests. Xvfb picks a free display number itself and tells
// it on a pipe, so tests running in parallel never share or fight over a display.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sys/process.h"

namespace tavonel::testing {

struct Xvfb {
  std::unique_ptr<sys::Child> child;
  std::string display;  // ":N" once started
  // Screens after the first ("1280x720x24"), each a display of its own to the program.
  std::vector<std::string> moreScreens;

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
    return true;
  }

  ~Xvfb() {
    if (child) {
      child->terminate();
      if (!child->waitFor(std::chrono::seconds(5))) child->kill();
    }
  }
};

}  // namespace tavonel::testing
