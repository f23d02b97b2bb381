// Transitions, timed: the Program frame of one tick while a move is under way, for every kind, beside
// ffmpeg's xfade filter for the kinds both have.
//
// Two 1920x1080 NV12 pictures (A and B) in layer slots of the engine's software compositor; for each kind
// at progress 0.25 and 0.75 the parts of the move are built and composed into the 1080p NV12 frame the
// encoders take. Reports the mean time per frame (wall and processor time, each beside the plain Program
// frame's timed just before the kind), the time of the move's first frame (where a kind that
// makes work pictures or scratch rows makes them), how many parts were drawn and a hash of the frame (the
// same hash before and after a change to the kernels means the same picture); the plain Program frame
// (one part) is the reference. Kinds are printed slowest last.
//
// The peer: ffmpeg composes two generated 1080p pictures through xfade, with 2 filter threads; its cost
// per frame is the run's wall time less that of the run that only makes the two pictures, over the
// frame count.
//
//   tavonel-bench-transitions [frames [kind...]]  (default 30 frames, every kind; the compositor runs on
//                                                  TAVONEL_SOFTGPU_THREADS, default 2 here)
//
// Named kinds skip ffmpeg (unless TAVONEL_BENCH_FFMPEG is set); naming two (say blur and fade) puts them
// side by side from the same run.
//
// With TAVONEL_BENCH_EACH set, each progress point's wall and processor time is printed as it is timed.
//
// With TAVONEL_BENCH_FRAMES naming a folder, each kind's frames are written there as <kind>-<t>.nv12, so
// two builds' pictures can be compared level by level when a change moves a hash.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "switcher/transitions.h"

namespace {

using namespace engine;
using namespace engine::switcher;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kW = 1920, kH = 1080;

// The processor time of this process (every compositor thread), in milliseconds: on a machine whose
// cores other work shares, a frame's wall time says more about that work than about the frame.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timing {
  double ms = 0, cpu_ms = 0;  // wall and processor time per frame
};

Timing time_frames(compositor::Compositor& c, const std::vector<DrawPart>& parts, int frames,
                   std::vector<uint8_t>& out, double* first_ms = nullptr) {
  auto w0 = Clock::now();
  c.render_nv12_frame(parts, out);  // warm
  if (first_ms) *first_ms = std::chrono::duration<double, std::milli>(Clock::now() - w0).count();
  auto t0 = Clock::now();
  const double c0 = cpu_ms();
  for (int i = 0; i < frames; ++i) c.render_nv12_frame(parts, out);
  return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames, (cpu_ms() - c0) / frames};
}

uint64_t hash(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t v : bytes) h = (h ^ v) * 1099511628211ull;
  return h;
}

// ffmpeg's name for the same move, or none.
const char* xfade_name(TransitionKind k) {
  using K = TransitionKind;
  switch (k) {
    case K::fade: return "fade";
    case K::wipe_left: return "wipeleft";
    case K::wipe_right: return "wiperight";
    case K::wipe_up: return "wipeup";
    case K::wipe_down: return "wipedown";
    case K::slide_left: return "slideleft";
    case K::slide_right: return "slideright";
    case K::slide_up: return "slideup";
    case K::slide_down: return "slidedown";
    case K::dip: return "fadeblack";
    case K::blur: return "hblur";
    case K::zoom: return "zoomin";
    case K::stinger3: return "circlecrop";
    default: return nullptr;
  }
}

// Seconds of wall time of one ffmpeg run of `frames` frames; negative when ffmpeg failed.
double ffmpeg_run(const std::string& tail, int frames) {
  std::string src = "testsrc2=s=1920x1080:r=30:d=600,format=yuv420p";
  std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -filter_threads 2 -filter_complex \"" + src +
                    "[a];" + src + "[b];" + tail + "\" -frames:v " + std::to_string(frames) + " -f null - 2>/dev/null";
  auto t0 = Clock::now();
  int rc = std::system(cmd.c_str());
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return rc == 0 ? s : -1;
}

struct Row {
  std::string name;
  double ms = 0;  // the slower of the two progress points
  double cpu_ms = 0;  // the processor time of that point
  double program_ms = 0, program_cpu_ms = 0;  // the plain Program frame timed just before this kind
  double first_ms = 0;  // the first frame of the move, whatever it makes or fills on the way
  size_t parts = 0;
  uint64_t hash[2] = {};
  double xfade_ms = -1;  // per frame, or below 0 when there is no peer
};

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  setenv("TAVONEL_SOFTGPU_THREADS", "2", 0);
  auto threads = std::getenv("TAVONEL_SOFTGPU_THREADS");
  auto dev = std::make_shared<raster::Device>("bench device", std::atoi(threads));
  auto b = compositor::make_backend(dev, kW, kH);
  if (!b) {
    std::printf("no compositor: %s\n", b.error.c_str());
    return 1;
  }
  compositor::Compositor c(std::move(*b));
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> bytes(size_t(kW) * kH * 3 / 2);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(16 + (k * 7 + i * 50) % 220);
    compositor::LayerPicture p;
    p.bytes = bytes.data(), p.size = bytes.size(), p.width = kW, p.height = kH;
    c.set_layer_video(1 + i, p);
  }
  DrawPart a, bp;
  a.slot = 1, bp.slot = 2;
  std::vector<uint8_t> out;
  std::printf("1920x1080 NV12 frame, %d frames each, %s compositor threads\n", frames, threads);
  const Timing plain = time_frames(c, {a}, frames, out);
  std::printf("%-12s %8.2f ms, %.2f ms processor  (1 part)\n", "program", plain.ms, plain.cpu_ms);

  const int ff_frames = std::max(frames, 30);
  const bool peer = argc <= 2 || std::getenv("TAVONEL_BENCH_FFMPEG");
  const double ff_base = peer ? ffmpeg_run("[b]nullsink;[a]null", ff_frames) : -1;
  if (ff_base < 0 && peer) std::printf("ffmpeg: not run (no ffmpeg or no xfade)\n");
  std::vector<Row> rows;
  for (size_t k = 0; k < transition_kind_count; ++k) {
    auto kind = TransitionKind(k);
    if (argc > 2 && std::none_of(argv + 2, argv + argc, [&](const char* a) { return a == std::string(transition_kind_name(kind)); }))
      continue;
    Row r;
    r.name = transition_kind_name(kind);
    // The Program frame again, beside this kind, so each ratio compares two figures of the same moment.
    const Timing ref = time_frames(c, {a}, frames, out);
    r.program_ms = ref.ms, r.program_cpu_ms = ref.cpu_ms;
    int i = 0;
    for (float t : {0.25f, 0.75f}) {
      auto parts = transition_parts(kind, a, bp, t, kW, kH);
      const Timing tm = time_frames(c, parts, frames, out, i == 0 ? &r.first_ms : nullptr);
      if (tm.ms > r.ms) r.ms = tm.ms, r.cpu_ms = tm.cpu_ms;
      if (std::getenv("TAVONEL_BENCH_EACH")) std::printf("  %s at %.2f: %.2f ms, %.2f ms processor\n", r.name.c_str(), t, tm.ms, tm.cpu_ms);
      r.parts = std::max(r.parts, parts.size());
      r.hash[i++] = hash(out);
      if (const char* dir = std::getenv("TAVONEL_BENCH_FRAMES"))
        std::ofstream(std::string(dir) + "/" + r.name + "-" + std::to_string(t).substr(0, 4) + ".nv12", std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    }
    if (const char* xf = xfade_name(kind); xf && ff_base >= 0) {
      // The move spans the whole run, so every frame is a frame under way.
      double s = ffmpeg_run(std::string("[a][b]xfade=transition=") + xf + ":duration=" +
                                std::to_string(ff_frames / 30.0 + 10) + ":offset=0",
                            ff_frames);
      if (s >= 0) r.xfade_ms = std::max(0.0, (s - ff_base) * 1000.0 / ff_frames);
    }
    rows.push_back(r);
  }
  // Slowest last by the processor time against the Program frame's, which the machine's load moves least.
  auto cpu_ratio = [](const Row& r) { return r.program_cpu_ms > 0 ? r.cpu_ms / r.program_cpu_ms : 0.0; };
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) { return cpu_ratio(x) < cpu_ratio(y); });
  std::printf("%-12s %8s %8s %8s %8s %8s %6s  %-33s %s\n", "kind", "worst ms", "x Prog", "cpu ms", "x Prog", "first ms", "parts",
              "frame hash at t=0.25, 0.75", "ffmpeg xfade ms");
  for (const Row& r : rows) {
    char peer[32] = "-";
    if (r.xfade_ms >= 0) std::snprintf(peer, sizeof peer, "%.2f", r.xfade_ms);
    std::printf("%-12s %8.2f %8.2f %8.2f %8.2f %8.2f %6zu  %016llx %016llx %s\n", r.name.c_str(), r.ms,
                r.program_ms > 0 ? r.ms / r.program_ms : 0.0, r.cpu_ms, cpu_ratio(r), r.first_ms, r.parts,
                static_cast<unsigned long long>(r.hash[0]), static_cast<unsigned long long>(r.hash[1]), peer);
  }
  if (rows.empty()) return 1;
  std::printf("worst: %s %.2f x the Program frame's processor time, %.2f x its wall time (target: every kind within 2.5 x)\n",
              rows.back().name.c_str(), cpu_ratio(rows.back()),
              rows.back().program_ms > 0 ? rows.back().ms / rows.back().program_ms : 0.0);
  return 0;
}
