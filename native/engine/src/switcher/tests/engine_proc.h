#pragma once
// The real tavonel-engine, started beside the test and driven over its pipes.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sys/lines.h"
#include "sys/process.h"

namespace switcher_test {

using namespace std::chrono;

class EngineProc {
 public:
  explicit EngineProc(std::vector<std::string> extra) {
    std::vector<std::string> argv{sys::exeFolder() + "/tavonel-engine"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sys::SpawnOptions o;
    o.in = sys::Stdio::Pipe;
    o.out = sys::Stdio::Pipe;
    o.err = sys::Stdio::Inherit;
    auto c = sys::spawn(argv, o);
    if (!c) throw std::runtime_error(c.error);
    child = std::move(*c);
  }
  void send(std::string_view text) {
    std::string l(text);
    l += '\n';
    sys::writeAll(child->stdinFd(), l.data(), l.size());
  }
  // The next line of standard output other than "gpu", or nullopt at its end or after the time-out.
  std::optional<std::string> line(milliseconds timeout = seconds(20)) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
      auto nl = buf.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        // The compositor thread's "gpu" event comes once, at its own time after "ready".
        if (l.rfind("{\"event\":\"gpu\"", 0) == 0) continue;
        return l;
      }
      auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{child->stdoutFd(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char tmp[65536];
      ssize_t n = read(child->stdoutFd(), tmp, sizeof tmp);
      if (n <= 0) return std::nullopt;
      buf.append(tmp, static_cast<size_t>(n));
    }
  }
  // The next line that starts with `prefix`, skipping others; nullopt after the time-out.
  std::optional<std::string> lineStarting(std::string_view prefix, milliseconds timeout = seconds(20)) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
      auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto l = line(left);
      if (!l) return std::nullopt;
      if (l->rfind(prefix, 0) == 0) return l;
    }
  }
  // Waits for the exit; the code, or -1000 when it did not end in time.
  int exitWithin(milliseconds timeout) {
    if (!child->waitFor(timeout)) return -1000;
    return child->exitCode().value_or(-999);
  }
  std::unique_ptr<sys::Child> child;
  std::string buf;
};

inline std::string uniqueBase(const char* tag) {
  return std::string("tvn-sw-") + tag + "-" + std::to_string(getpid()) + "-" +
         std::to_string(steady_clock::now().time_since_epoch().count() % 1000000);
}

}  // namespace switcher_test
