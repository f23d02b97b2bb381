#pragma once
// The stand-in switcher (tavonel-web-probe) run as a child: its announced ports, its output lines and
// commands on its standard input.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/process.h"
#include "app/net/server/tests/web_test_kit.h"

namespace webtest {

class Probe {
 public:
  explicit Probe(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    std::signal(SIGPIPE, SIG_IGN);  // a probe that ended must fail the test, not kill it
    std::vector<std::string> argv{sys::exeFolder() + "/tavonel-web-probe"};
    argv.insert(argv.end(), args.begin(), args.end());
    sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe, .env = std::move(env)};
    o.env.push_back({"TAVONEL_WR_LOOPBACK", "1"});
    auto child = sys::spawn(argv, o);
    if (child) child_ = std::move(*child);
    reader_ = std::thread([this] {
      char buf[4096];
      std::string partial;
      while (child_) {
        ssize_t n = ::read(child_->stdoutFd(), buf, sizeof buf);
        if (n <= 0) break;
        partial.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = partial.find('\n')) != std::string::npos) {
          std::lock_guard<std::mutex> g(lock_);
          lines_.push_back(partial.substr(0, nl));
          partial.erase(0, nl + 1);
        }
      }
    });
    port = std::stoi(waitValue("port=", "0"));
  }
  ~Probe() {
    if (child_) {
      say("quit");
      child_->waitFor(std::chrono::milliseconds(5000));
      child_->kill();
    }
    if (reader_.joinable()) reader_.join();
  }

  // The value of the first line that begins with `prefix` (waits up to 20 s).
  std::string waitValue(const std::string& prefix, const std::string& fallback = "") {
    std::string found = fallback;
    waitFor(
        [&] {
          std::lock_guard<std::mutex> g(lock_);
          for (const auto& l : lines_)
            if (l.rfind(prefix, 0) == 0) {
              found = l.substr(prefix.size());
              return true;
            }
          return false;
        },
        20000);
    return found;
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }
  size_t countLines(const std::string& prefix) {
    size_t n = 0;
    for (const auto& l : lines())
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  void say(const std::string& line) {
    if (child_ && child_->stdinFd() >= 0) {
      std::string s = line + "\n";
      (void)!::write(child_->stdinFd(), s.data(), s.size());
    }
  }
  // Ends the probe and gives its last line ("frames=... late=... worst_ms=...").
  std::string finish() {
    say("quit");
    child_->waitFor(std::chrono::milliseconds(10000));
    if (reader_.joinable()) reader_.join();
    auto l = lines();
    return l.empty() ? "" : l.back();
  }
  bool running() { return child_ && !child_->poll(); }

  int port = 0;

 private:
  std::unique_ptr<sys::Child> child_;
  std::thread reader_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace webtest
