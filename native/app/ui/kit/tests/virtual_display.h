#pragma once
// A private Xvfb for the kit's screen tests, on a display number the server picks itself
// (-displayfd), so tests running side by side never collide. Ended with SIGTERM so it removes its
// lock file and socket.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "sys/process.h"

namespace kittest {

struct VirtualDisplay {
  std::unique_ptr<sys::Child> child;
  std::string name;  // ":N"

  bool start(std::string* why, const std::string& screen = "1400x1600x24") {
    std::string xvfb = sys::findProgram("Xvfb");
    if (xvfb.empty()) {
      *why = "Xvfb is not installed";
      return false;
    }
    sys::SpawnOptions opts{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
    auto spawned = sys::spawn({xvfb, "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"}, opts);
    if (!spawned) {
      *why = "Xvfb did not start: " + spawned.error;
      return false;
    }
    child = std::move(*spawned);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{child->stdoutFd(), POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (::read(child->stdoutFd(), &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    if (number.empty()) {
      *why = "Xvfb gave no display number";
      return false;
    }
    name = ":" + number;
    return true;
  }

  ~VirtualDisplay() {
    if (!child) return;
    child->terminate();
    if (!child->waitFor(std::chrono::seconds(10))) child->kill();
  }
};

}  // namespace kittest
