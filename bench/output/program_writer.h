#pragma once
// Both sides of an engine section as the output benchmarks run them. The engine's: the section, a running
// compositor and the event channel, in an output's context. The main program's: a thread putting RGBA
// frames (looped) at 30 per second and a 440 Hz tone at 48 kHz into the section at real pace, so the
// outputs read what the engine would hand them. The writer's own CPU time is kept apart, so a run can
// leave it out of the engine's figure.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_cpu.h"
#include "compositor/compositor.h"
#include "output/output.h"
#include "output/program_feed.h"
#include "output/raw_mkv.h"
#include "sys/channel.h"
#include "sys/lines.h"
#include "sys/process.h"
#include "sys/section.h"

namespace bench {

// An engine section of the parameters' size under their base name; the benchmark ends when it cannot
// be made.
inline std::shared_ptr<sys::Section> engineSection(const engine::EngineParams& p) {
  auto section = sys::createSection(p.base_name, engine::engine_section_bytes(p));
  if (!section) {
    std::fprintf(stderr, "section: %s\n", section.error.c_str());
    std::exit(1);
  }
  return *section;
}

// What an output takes from the engine for a w x h program under the section name `base`, made as the
// engine makes it.
struct OutputEngine {
  OutputEngine(uint32_t w, uint32_t h, const std::string& base) {
    params.width = w;
    params.height = h;
    params.base_name = base;
    section = engineSection(params);
    compositor::compositor_thread(w, h, slot, stderr);
    auto [t, r] = sys::makeChannel<engine::Event>();
    tx = std::move(t);
    rx = std::move(r);
    ctx = engine::output::Context{section, params, std::make_shared<engine::output::ProgramFeed>(), tx, slot, nullptr, 3.0};
  }
  engine::EngineParams params;
  std::shared_ptr<sys::Section> section;
  std::shared_ptr<compositor::CompositorSlot> slot = std::make_shared<compositor::CompositorSlot>();
  engine::EventSender tx;
  engine::EventReceiver rx;
  engine::output::Context ctx;
};

class ProgramWriter {
 public:
  ProgramWriter(std::shared_ptr<sys::Section> section, const engine::EngineParams& p,
                const std::vector<std::vector<uint8_t>>& frames)
      : thread_([this, section, p, &frames] { play(*section, p, frames); }) {}
  ~ProgramWriter() { stop(); }
  ProgramWriter(const ProgramWriter&) = delete;
  ProgramWriter& operator=(const ProgramWriter&) = delete;

  // Stops the writer; the CPU seconds its thread used.
  double stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return cpu_;
  }

 private:
  void play(sys::Section& s, const engine::EngineParams& p, const std::vector<std::vector<uint8_t>>& frames) {
    using namespace std::chrono;
    const double c0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const uint64_t stride = engine::slot_stride(p.width, p.height);
    auto* ring = reinterpret_cast<float*>(s.data() + engine::engine_audio_ring_offset(p));
    const auto start = steady_clock::now();
    uint64_t done = 0, sound = 0;
    while (!stop_) {
      auto el = static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now() - start).count());
      for (uint64_t want = el * 30 / 1000000 + 1; done < want; ++done) {
        uint32_t n = static_cast<uint32_t>(done + 1);
        uint64_t off = 256 + (n % p.slots) * stride;
        s.store32(off, 2 * n - 1);
        std::memcpy(s.data() + off + 64, frames[done % frames.size()].data(), frames[0].size());
        s.store32(off, 2 * n);
        s.store32(24, n);
      }
      for (uint64_t want = el * 48 / 1000; sound < want; ++sound) {
        float v = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(sound) / 48000.0));
        ring[(sound % p.audio_capacity) * 2] = ring[(sound % p.audio_capacity) * 2 + 1] = v;
      }
      s.store32(44, static_cast<uint32_t>(sound));
      std::this_thread::sleep_for(milliseconds(5));
    }
    cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
  }

  std::atomic<bool> stop_{false};
  double cpu_ = 0;
  std::thread thread_;
};

// ffmpeg alone with an output's arguments: the same pictures in the same Matroska stream of our own the
// output gives it (NV12, or the RGBA frames as they are where the arguments convert RGBA themselves),
// each with its time at 30 a second, and a tone at 48000 a second, written straight into its pipes at that
// pace, its output going to `file`. Its CPU seconds and the pictures written; no pictures when ffmpeg
// failed (its sound pipe is then given up on instead of waited on for ever).
inline std::pair<double, uint64_t> ffmpegAlone(const std::vector<std::vector<uint8_t>>& frames, uint32_t w, uint32_t h,
                                               double seconds, std::vector<std::string> args, const std::string& dir,
                                               const std::string& file) {
  using namespace std::chrono;
  bool rgba = false;
  for (const std::string& a : args) rgba = rgba || a.rfind("scale=out_color_matrix", 0) == 0;
  std::vector<std::vector<uint8_t>> pictures(frames.size());
  for (size_t n = 0; n < frames.size(); ++n) {
    if (!rgba) engine::output::rgba_to_nv12(frames[n].data(), w, h, w * 4, engine::output::PixelOrder::Rgba, pictures[n]);
    else pictures[n] = frames[n];
  }
  const engine::output::RawMkv mkv(w, h, rgba ? engine::output::RawMkv::Pixels::Rgba : engine::output::RawMkv::Pixels::Nv12,
                                   30, 1);
  const std::string fifo = dir + "/sound";
  mkfifo(fifo.c_str(), 0600);
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-i" && args[i + 1] != "pipe:0") args[i + 1] = fifo;
  args.back() = file;
  args.insert(args.begin(), "ffmpeg");
  const double kids0 = childrenCpuSeconds();
  sys::SpawnOptions so;
  so.in = sys::Stdio::Pipe;
  so.err = sys::Stdio::Null;
  auto child = sys::spawn(args, so);
  if (!child) {
    std::fprintf(stderr, "ffmpeg: %s\n", child.error.c_str());
    std::exit(1);
  }
  const auto start = steady_clock::now();
  std::atomic<bool> over{false};
  std::thread sound([&] {
    // ffmpeg opens the sound pipe once it has read the stream's head; one that never does (it failed)
    // must not hold this run up, so the pipe is opened without waiting and tried again.
    int fd = -1;
    while (!over && (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO)
      std::this_thread::sleep_for(milliseconds(5));
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::vector<float> chunk(480 * 2);
    uint64_t sent = 0;
    while (!over) {
      auto el = duration_cast<microseconds>(steady_clock::now() - start).count();
      if (el > seconds * 1e6) break;
      for (; sent < static_cast<uint64_t>(el) * 48 / 1000; sent += 480) {
        for (size_t i = 0; i < 480; ++i)
          chunk[2 * i] = chunk[2 * i + 1] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (sent + i) / 48000.0));
        if (!sys::writeAll(fd, chunk.data(), chunk.size() * 4)) break;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    close(fd);
  });
  std::vector<uint8_t> head;
  mkv.stream_head(head);
  bool ok = sys::writeAll((*child)->stdinFd(), head.data(), head.size());
  uint64_t n = 0;
  for (; ok && n < static_cast<uint64_t>(seconds * 30); ++n) {
    std::this_thread::sleep_until(start + nanoseconds(n * 1000000000ull / 30));
    head.clear();
    mkv.picture_head(pictures[0].size(), n * 1000000ull / 30, head);
    ok = sys::writeAll((*child)->stdinFd(), head.data(), head.size()) &&
         sys::writeAll((*child)->stdinFd(), pictures[n % pictures.size()].data(), pictures[0].size());
  }
  (*child)->closeStdin();
  // A failed ffmpeg has stopped reading its sound too.
  if (!ok) over = true;
  (*child)->wait();
  over = true;
  sound.join();
  const double cpu = childrenCpuSeconds() - kids0;
  if (!ok || (*child)->exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg alone failed (exit %d) after %llu pictures\n", (*child)->exitCode().value_or(-1),
                 static_cast<unsigned long long>(n));
    return {cpu, 0};
  }
  return {cpu, n};
}

}  // namespace bench
