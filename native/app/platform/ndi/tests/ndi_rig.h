#pragma once
// What the network video tests share: the project's own runtime loaded from the build's folders, a
// private announcement folder per test program, and the test sender and receiver as real processes
// whose output lines are collected as they come.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/ndi/ndi_runtime.h"
#include "sys/lines.h"
#include "sys/process.h"

namespace ndi_test {

// The runtime folders beside the test programs: "" (the full one), "old", "noptz".
inline std::string runtimeFolder(const std::string& variant = "") {
  return sys::exeFolder() + (variant.empty() ? "/ndi-runtime" : "/ndi-runtime-tests/" + variant);
}

inline tavonel::platform::NdiLookup lookupWith(std::vector<std::pair<std::string, std::string>> vars) {
  tavonel::platform::NdiLookup l;
  l.env = [vars](const char* name) {
    for (const auto& [k, v] : vars)
      if (k == name) return v;
    return std::string();
  };
  l.searchName = "libtavonel-no-such-runtime.so";  // the normal search finds nothing
  return l;
}

inline const tavonel::platform::NdiRuntime& receiveRuntime() {
  static const tavonel::platform::NdiRuntime t =
      tavonel::platform::loadNdiReceiveRuntime(lookupWith({{"NDI_RUNTIME_DIR_V6", runtimeFolder()}}));
  return t;
}
inline const tavonel::platform::NdiSendRuntime& sendRuntime() {
  static const tavonel::platform::NdiSendRuntime t =
      tavonel::platform::loadNdiSendRuntime(lookupWith({{"NDI_RUNTIME_DIR_V6", runtimeFolder()}}));
  return t;
}

// Sources announced by this test program stay among themselves.
inline void privateAnnouncements() {
  static const bool done = [] {
    static char dir[] = "/tmp/tavonel-ndi-test-XXXXXX";
    if (!mkdtemp(dir)) return false;
    setenv("TAVONEL_NDI_STANDIN_DIR", dir, 1);
    // Announcements of senders that outlived the test are gone with the folder.
    std::atexit([] { std::filesystem::remove_all(dir); });
    return true;
  }();
  (void)done;
}

class Peer {
 public:
  explicit Peer(std::vector<std::string> argv) {
    privateAnnouncements();
    argv[0] = sys::exeFolder() + "/" + argv[0];
    sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe};
    auto r = sys::spawn(argv, o);
    if (!r) return;
    child_ = std::move(*r);
    reader_ = std::thread([this, fd = child_->stdoutFd()] {
      sys::LineReader lines(fd);
      std::string line;
      while (lines.next(line) == sys::LineReader::Status::Line) {
        std::lock_guard lk(lock_);
        lines_.push_back(line);
        wake_.notify_all();
      }
    });
  }
  ~Peer() {
    if (child_) child_->kill();
    if (reader_.joinable()) reader_.join();
  }
  bool started() const { return child_ != nullptr; }
  // One line to the peer's input (the sender takes "size WxH").
  bool say(const std::string& line) {
    const std::string whole = line + "\n";
    return child_ && child_->stdinFd() >= 0 && sys::writeAll(child_->stdinFd(), whole.data(), whole.size());
  }
  void kill() {
    if (child_) child_->kill();
  }
  // The first line from `from` on that `match` accepts, waiting up to `ms`; its index, or -1.
  int waitFor(const std::function<bool(const std::string&)>& match, int ms = 20000, size_t from = 0) {
    std::unique_lock lk(lock_);
    int found = -1;
    wake_.wait_for(lk, std::chrono::milliseconds(ms), [&] {
      for (size_t i = from; i < lines_.size(); ++i)
        if (match(lines_[i])) return (found = static_cast<int>(i)) >= 0;
      return false;
    });
    return found;
  }
  int waitForPrefix(const std::string& prefix, int ms = 20000, size_t from = 0) {
    return waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, ms, from);
  }
  std::vector<std::string> lines() {
    std::lock_guard lk(lock_);
    return lines_;
  }

 private:
  std::unique_ptr<sys::Child> child_;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::string> lines_;
};

}  // namespace ndi_test

namespace ndi_test {

// A receiver inside the test, through the loaded runtime: what a network peer watching a source sees.
class Watcher {
 public:
  Watcher(const std::string& name, int32_t colour = kNdiColourUyvyBgra, int32_t bandwidth = kNdiBandwidthHighest) {
    NdiRecvSettings s{{name.c_str(), nullptr}, colour, bandwidth, false, "Test Watcher"};
    inst_ = receiveRuntime().recvCreate(&s);
  }
  ~Watcher() {
    if (inst_) receiveRuntime().recvDestroy(inst_);
  }
  // The next picture (fourcc, width, height, rate) or sound block (samples, first value) within `ms`.
  struct Got {
    int32_t kind = kNdiFrameNone;
    uint32_t fourcc = 0;
    int32_t width = 0, height = 0, rateN = 0, rateD = 0, samples = 0;
    std::vector<float> left;
    std::vector<uint8_t> firstRow;  // a picture's top row
    std::vector<uint8_t> pixels;    // with wantPixels, the whole picture, rows packed
  };
  Got next(int ms = 10000, bool wantVideo = true, bool wantPixels = false) {
    Got g;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const auto& rt = receiveRuntime();
    while (inst_ && std::chrono::steady_clock::now() < until) {
      NdiVideoFrame v{};
      NdiAudioFrame a{};
      const int32_t k = rt.recvCapture(inst_, wantVideo ? &v : nullptr, &a, nullptr, 200);
      if (k == kNdiFrameVideo) {
        g = {k, v.fourcc, v.width, v.height, v.rateN, v.rateD, 0, {}, {}};
        const size_t row = static_cast<size_t>(v.width) * (v.fourcc == kNdiFourccUyvy ? 2 : 4);
        if (v.data) g.firstRow.assign(v.data, v.data + row);
        const size_t stride = v.lineStride > 0 ? static_cast<size_t>(v.lineStride) : row;
        if (v.data && wantPixels)
          for (int32_t y = 0; y < v.height; ++y)
            g.pixels.insert(g.pixels.end(), v.data + y * stride, v.data + y * stride + row);
        rt.freeVideo(inst_, &v);
        return g;
      }
      if (k == kNdiFrameAudio) {
        g.kind = k;
        g.samples = a.samples;
        g.left.assign(a.data, a.data + a.samples);
        rt.freeAudio(inst_, &a);
        return g;
      }
    }
    return g;
  }

 private:
  void* inst_ = nullptr;
};

}  // namespace ndi_test
