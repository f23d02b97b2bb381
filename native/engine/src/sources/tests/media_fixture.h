#pragma once
// What the source tests share: a private temp folder, media made there by the real ffmpeg, fake ffmpeg
// scripts, and the real engine process driven over its pipes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/events.h"
#include "main/tests/engine_test_kit.h"
#include "sys/lines.h"
#include "sys/process.h"

namespace srctest {

using namespace std::chrono;

using enginetest::ffmpegPath;
using enginetest::runFfmpeg;
using systest::TempFolder;

// A small clip with pictures (testsrc2) and sound (sine).
inline bool makeClip(const std::string& path, int seconds, const std::string& size = "320x180", int fps = 25) {
  return runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + std::to_string(fps), "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-c:v", "libx264",
                    "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", path});
}

inline std::string writeScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0700);
  return path;
}

using enginetest::jsonText;

// The event lines a source or the source manager sends inside the test's process, read as the test
// waits for them.
struct EventLog {
  engine::EventReceiver rx;
  std::vector<std::string> all;  // every line read so far, in order

  // The next event line holding `text`, skipping others; "" after the time-out.
  std::string wait(const std::string& text, milliseconds timeout = seconds(30)) {
    auto deadline = steady_clock::now() + timeout;
    while (steady_clock::now() < deadline) {
      auto ev = rx.recvFor(milliseconds(100));
      if (!ev) continue;
      all.push_back(ev->line);
      if (ev->line.find(text) != std::string::npos) return ev->line;
    }
    return "";
  }

  // Whether lines holding each of `texts` are read, in any order, among those from line `from` of `all`
  // on; false after the time-out.
  bool waitAll(const std::vector<std::string>& texts, size_t from, milliseconds timeout = seconds(30)) {
    auto seen = [&] {
      for (const auto& t : texts)
        if (std::none_of(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end(),
                         [&](const std::string& l) { return l.find(t) != std::string::npos; }))
          return false;
      return true;
    };
    for (auto deadline = steady_clock::now() + timeout; !seen();) {
      if (steady_clock::now() >= deadline) return false;
      if (auto ev = rx.recvFor(milliseconds(100))) all.push_back(ev->line);
    }
    return true;
  }
};

// The "source_open" line as written to the engine's pipe.
inline std::string openLine(const std::string& id, const std::string& ffmpeg, const std::vector<std::string>& input,
                            bool audio = false, uint32_t maxw = 1280, uint32_t maxh = 720) {
  return enginetest::sourceOpen(id, ffmpeg, input, audio, maxw, maxh) + "\n";
}

// The real engine at 64 x 36, with what the source tests read from it: events apart from the logs, and
// lines waited for in any order.
// Which reader the engine gives sources that the decoder inside the engine would take: the tests of the
// ffmpeg child keep every source on the child.
enum class Reader { Child, Inside };
inline std::vector<std::string> withReader(std::vector<std::string> args, Reader r) {
  if (r == Reader::Child) ::setenv("TAVONEL_ENGINE_GPU_DECODE", "0", 1);  // inherited by the engine
  else ::unsetenv("TAVONEL_ENGINE_GPU_DECODE");
  return args;
}

// Keeps sources opened in this process on the ffmpeg child for a scope (the tests of the child itself).
struct ChildReaderOnly {
  ChildReaderOnly() { ::setenv("TAVONEL_ENGINE_GPU_DECODE", "0", 1); }
  ~ChildReaderOnly() { ::unsetenv("TAVONEL_ENGINE_GPU_DECODE"); }
  ChildReaderOnly(const ChildReaderOnly&) = delete;
  ChildReaderOnly& operator=(const ChildReaderOnly&) = delete;
};

class EngineProc : public enginetest::EngineProc {
 public:
  explicit EngineProc(const std::string& tag, Reader r = Reader::Child)
      : enginetest::EngineProc(withReader(
            {"--width", "64", "--height", "36", "--shm", enginetest::uniqueName("tvn-t-src-", tag)}, r)) {}
  std::optional<std::string> line(milliseconds timeout = seconds(30)) { return enginetest::EngineProc::line(timeout); }
  // The next event line that is not a "log" line (those are kept in `logs`).
  std::optional<std::string> event(milliseconds timeout = seconds(30)) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
      auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
      auto l = line(std::max(left, milliseconds(0)));
      if (!l) return l;
      if (l->rfind("{\"event\":\"log\"", 0) == 0) {
        logs.push_back(*l);
        continue;
      }
      return l;
    }
  }
  // Reads events until one holds `text`; the lines read on the way are kept in `seen`.
  std::optional<std::string> until(const std::string& text, milliseconds timeout = seconds(30)) {
    auto deadline = steady_clock::now() + timeout;
    for (;;) {
      auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
      auto l = line(std::max(left, milliseconds(0)));
      if (!l) return l;
      seen.push_back(*l);
      if (l->find(text) != std::string::npos) return l;
    }
  }
  // True once a line holding `text` was read, now or before (in any order with other lines); it is
  // then taken off the lines seen.
  bool saw(const std::string& text, milliseconds timeout = seconds(30)) {
    for (auto it = seen.begin(); it != seen.end(); ++it) {
      if (it->find(text) != std::string::npos) {
        seen.erase(it);
        return true;
      }
    }
    if (!until(text, timeout)) return false;
    seen.pop_back();
    return true;
  }
  // Processes whose parent is the engine (its ffmpeg children).
  std::vector<int> children() const {
    std::vector<int> out;
    for (auto& d : std::filesystem::directory_iterator("/proc")) {
      std::ifstream f(d.path() / "stat");
      std::string s;
      if (!std::getline(f, s)) continue;
      auto close = s.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(s.substr(close + 2));
      char state;
      int ppid;
      rest >> state >> ppid;
      if (ppid == child->pid() && state != 'Z') out.push_back(std::stoi(d.path().filename().string()));
    }
    return out;
  }
  std::vector<std::string> logs, seen;
};

}  // namespace srctest
