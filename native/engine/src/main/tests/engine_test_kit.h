#pragma once
// What tests of the real tavonel-engine share: the program started beside the test and driven over its
// pipes, unique section names, private temp folders and media made by the real ffmpeg.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sys/lines.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"

namespace enginetest {

using namespace std::chrono;

class EngineProc {
 public:
  explicit EngineProc(const std::vector<std::string>& extra) {
    std::vector<std::string> argv{sys::exeFolder() + "/tavonel-engine"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe, .err = sys::Stdio::Inherit};
    auto c = sys::spawn(argv, o);
    if (!c) throw std::runtime_error(c.error);
    child = std::move(*c);
  }
  // Writes the text as it is (a test may leave a last line without its line feed).
  void write(std::string_view text) { sys::writeAll(child->stdinFd(), text.data(), text.size()); }
  // Writes one command line.
  void send(std::string_view line) {
    std::string l(line);
    l += '\n';
    write(l);
  }
  // The next line of standard output other than the compositor's "gpu" report (it comes once, at its
  // own time after "ready"), or nullopt at the end of output or after the time-out.
  std::optional<std::string> line(milliseconds timeout = seconds(20)) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
      auto nl = buf.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf.substr(0, nl);
        buf.erase(0, nl + 1);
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
  // Asks the engine to quit and waits for it; its exit code, as exitWithin gives it.
  int quit(milliseconds timeout = seconds(10)) {
    send(R"({"cmd":"quit"})");
    return exitWithin(timeout);
  }
  std::unique_ptr<sys::Child> child;
  std::string buf;
};

// A name unique to this test process and moment, for section base names and folders.
inline std::string uniqueName(std::string_view prefix, std::string_view tag) {
  return std::string(prefix) + std::string(tag) + "-" + std::to_string(getpid()) + "-" +
         std::to_string(steady_clock::now().time_since_epoch().count() % 1000000);
}

// An Xvfb of our own on a display number the server picks (-displayfd).
struct Screen {
  std::unique_ptr<sys::Child> child;
  std::string name;
  bool start() {
    std::string xvfb = sys::findProgram("Xvfb");
    if (xvfb.empty()) return false;
    sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
    auto c = sys::spawn({xvfb, "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, o);
    if (!c) return false;
    child = std::move(*c);
    std::string number;
    auto until = steady_clock::now() + seconds(30);
    while (steady_clock::now() < until) {
      pollfd p{child->stdoutFd(), POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char ch;
      if (::read(child->stdoutFd(), &ch, 1) != 1 || ch == '\n') break;
      number += ch;
    }
    name = ":" + number;
    return !number.empty();
  }
  ~Screen() {
    if (!child) return;
    child->terminate();
    if (!child->waitFor(seconds(10))) child->kill();
  }
};

inline std::string ffmpegPath() { return sys::findProgram("ffmpeg"); }

// A text as a JSON string (the tests' texts hold no control characters).
inline std::string jsonText(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

// The "source_open" command of `id`: `input` read by `ffmpeg`, pictures no larger than maxw x maxh, with
// its sound or without.
inline std::string sourceOpen(const std::string& id, const std::string& ffmpeg, const std::vector<std::string>& input,
                              bool audio = false, uint32_t maxw = 1280, uint32_t maxh = 720) {
  std::string in;
  for (auto& a : input) in += (in.empty() ? "" : ",") + jsonText(a);
  return "{\"cmd\":\"source_open\",\"id\":" + jsonText(id) + ",\"ffmpeg\":" + jsonText(ffmpeg) + ",\"input\":[" + in +
         "],\"max_width\":" + std::to_string(maxw) + ",\"max_height\":" + std::to_string(maxh) +
         ",\"audio\":" + (audio ? "true" : "false") + "}";
}

// Runs the real ffmpeg to completion; true when it succeeded.
inline bool runFfmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {ffmpegPath(), "-hide_banner", "-loglevel", "error", "-y"});
  auto c = sys::spawn(args, {});
  if (!c) return false;
  if (!(*c)->waitFor(seconds(120))) return false;
  return (*c)->exitCode() == 0;
}

}  // namespace enginetest
