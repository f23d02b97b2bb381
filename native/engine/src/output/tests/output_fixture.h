#pragma once
// Helpers of the output tests: the private temp folder every test has (systest's), a writer that plays the
// main program's part in the engine section (Program RGBA frames and sound at real pace), and ffprobe's
// view of a recording.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/sections.h"
#include "sys/process.h"
#include "sys/section.h"
#include "sys/tests/temp_folder.h"

namespace outtest {

// Runs a program to its end and returns its standard output.
inline std::string run(const std::vector<std::string>& argv) {
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
  auto c = sys::spawn(argv, o);
  if (!c) return {};
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read((*c)->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  (*c)->wait();
  return out;
}

struct Probe {
  long frames = -1;
  std::string rate;
  double audio_s = -1;
};

inline Probe probe(const std::string& file) {
  Probe p;
  std::string v = run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                       "stream=nb_read_frames,r_frame_rate", "-of", "default=nw=1", file});
  for (size_t at = 0; at < v.size();) {
    size_t nl = v.find('\n', at);
    std::string l = v.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (l.rfind("r_frame_rate=", 0) == 0) p.rate = l.substr(13);
    if (l.rfind("nb_read_frames=", 0) == 0) p.frames = std::atol(l.c_str() + 15);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  std::string a = run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration", "-of",
                       "default=nw=1:nk=1", file});
  if (!a.empty()) p.audio_s = std::atof(a.c_str());
  return p;
}

// An ffmpeg that takes its input slower than the show: `bytes` bytes of it every tenth of a second, as
// an encoder too slow for the show takes its pictures. A script in `dir`; its path.
inline std::string slowFfmpeg(const std::string& dir, size_t bytes) {
  const std::string path = dir + "/slow-ffmpeg", chunk = dir + "/chunk";
  std::ofstream(path) << "#!/bin/sh\nwhile head -c " << bytes << " > '" << chunk << "' && [ -s '" << chunk
                      << "' ]; do cat '" << chunk << "'; sleep 0.1; done | ffmpeg \"$@\"\n";
  chmod(path.c_str(), 0700);
  return path;
}

// Plays the main program: writes numbered Program frames (a moving bar) at `fps` and a 440 Hz tone into
// the engine section's sound ring in 10 ms steps, both paced from the same start.
class SectionWriter {
 public:
  SectionWriter(std::shared_ptr<sys::Section> s, engine::EngineParams p, int fps) : s_(std::move(s)), p_(p), fps_(fps) {
    th_ = std::thread([this] { loop(); });
  }
  ~SectionWriter() {
    stop_ = true;
    th_.join();
  }
  uint32_t frames() const { return frame_.load(); }

 private:
  void loop() {
    using namespace std::chrono;
    const uint64_t stride = engine::slot_stride(p_.width, p_.height);
    const uint64_t ringOff = engine::engine_audio_ring_offset(p_);
    auto start = steady_clock::now();
    uint64_t soundDone = 0;
    std::vector<uint8_t> px(static_cast<size_t>(p_.width) * p_.height * 4);
    while (!stop_) {
      auto el = steady_clock::now() - start;
      uint64_t wantFrames = static_cast<uint64_t>(duration_cast<microseconds>(el).count()) * fps_ / 1000000 + 1;
      while (frame_ < wantFrames) {
        uint32_t n = frame_ + 1;
        uint64_t off = 256 + (n % p_.slots) * stride;
        s_->store32(off, 2 * n - 1);
        for (uint32_t y = 0; y < p_.height; ++y)
          for (uint32_t x = 0; x < p_.width; ++x) {
            uint8_t* q = px.data() + (static_cast<size_t>(y) * p_.width + x) * 4;
            bool bar = ((x + n * 4) % p_.width) < p_.width / 8;
            q[0] = bar ? 255 : static_cast<uint8_t>(x);
            q[1] = bar ? 255 : static_cast<uint8_t>(y);
            q[2] = bar ? 255 : 128;
            q[3] = 255;
          }
        std::memcpy(s_->data() + off + 64, px.data(), px.size());
        s_->store32(off, 2 * n);
        s_->store32(24, n);
        frame_ = n;
      }
      uint64_t wantSound = static_cast<uint64_t>(duration_cast<microseconds>(el).count()) * p_.audio_rate / 1000000;
      auto* ring = reinterpret_cast<float*>(s_->data() + ringOff);
      for (; soundDone < wantSound; ++soundDone) {
        float v = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440.0 * soundDone / p_.audio_rate));
        for (uint32_t c = 0; c < p_.audio_channels; ++c)
          ring[(soundDone % p_.audio_capacity) * p_.audio_channels + c] = v;
      }
      s_->store32(44, static_cast<uint32_t>(soundDone));
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  std::shared_ptr<sys::Section> s_;
  engine::EngineParams p_;
  int fps_;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> frame_{0};
  std::thread th_;
};

}  // namespace outtest
