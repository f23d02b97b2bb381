// Program composition against ffmpeg's own filter graph on the same frames.
//
// A 1920x1080 Program from two scaled 1280x720 NV12 sources (one full frame, one picture-in-picture at
// 640x360) and a full-frame RGBA overlay with alpha, converted to packed NV12. The engine composes it on
// its software device with 1 and 2 threads; ffmpeg runs scale, overlay and format=nv12 in a
// -filter_complex graph over the same raw frames, with 1 and 2 filter threads. Input reading is measured
// apart (the same inputs into a graph that does nothing) and taken off ffmpeg's time; the engine's time is
// printed whole and without putting the pictures into its layer slots, its own taking in of them. The
// pictures are handed over to the slots as a producer that writes them no more hands them (the slots
// draw from their bytes); the frame with the pictures copied into the slots is printed beside it. Program
// is composed as the encode path composes it when no portrait picture is made from it: each band of rows
// is converted from the compositor's own rows, with no whole RGBA frame kept.
//
// Each figure is the best of three runs, so other work on the machine disturbs it less. Processor time is
// printed beside wall time on both sides (ffmpeg's less that of its input-only run): on a machine that
// other work shares, the 1-thread ratio in processor time moves least with the load.
//
//   tavonel-bench-compose [frames] [engine]    (default 120 frames; "engine" skips ffmpeg)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_cpu.h"
#include "compositor/compositor.h"
#include "sys/process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kW = 1920, kH = 1080, kSW = 1280, kSH = 720, kDistinct = 10;

// Moving gradients with sharp blocks, kept inside the colours RGB can hold so that both pipelines (ours
// composes in RGB, ffmpeg's overlay in YUV) can agree on the result.
std::vector<uint8_t> source_frame(int f, int seed) {
  std::vector<uint8_t> v(kSW * kSH * 3 / 2);
  for (uint32_t y = 0; y < kSH; ++y)
    for (uint32_t x = 0; x < kSW; ++x) {
      int val = 40 + static_cast<int>((x * (seed + 1) + y * 2 + f * 9) % 160);
      if (((x / 64) + (y / 64) + f + seed) % 5 == 0) val = 200;
      v[y * kSW + x] = static_cast<uint8_t>(val);
    }
  for (uint32_t y = 0; y < kSH / 2; ++y)
    for (uint32_t x = 0; x < kSW / 2; ++x) {
      v[kSW * kSH + y * kSW + 2 * x] = static_cast<uint8_t>(112 + (x + f * 3 + seed * 10) % 32);
      v[kSW * kSH + y * kSW + 2 * x + 1] = static_cast<uint8_t>(112 + (y + f * 2) % 32);
    }
  return v;
}

std::vector<uint8_t> overlay_frame(int f) {
  std::vector<uint8_t> v(static_cast<size_t>(kW) * kH * 4, 0);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* p = &v[(static_cast<size_t>(y) * kW + x) * 4];
      if (y >= 820 && y < 980 && x >= 120 && x < 1500) {  // lower third
        p[0] = 20, p[1] = 40, p[2] = static_cast<uint8_t>(120 + f), p[3] = 200;
      } else if (y < 140 && x >= 1650) {  // corner logo with an alpha ramp
        p[0] = 250, p[1] = 250, p[2] = 250, p[3] = static_cast<uint8_t>((x - 1650) * 255 / 270);
      }
    }
  return v;
}

using Picture = std::shared_ptr<const std::vector<uint8_t>>;

struct Frames {
  std::vector<Picture> a, b, o;
};

struct EngineTime {
  double ms = 0;         // a whole frame: the pictures put in their slots, then composed
  double compose_ms = 0; // the composition and conversion alone
  double cpu_ms = 0;     // processor time of a whole frame, every compositor thread
  double compose_cpu_ms = 0;
};

// `hand_over`: the pictures go into their slots as they are (their producer writes them no more), else
// they are copied in.
EngineTime engine_ms_per_frame(const Frames& fr, int threads, int frames, bool hand_over, std::vector<uint8_t>* first) {
  using namespace compositor;
  auto dev = std::make_shared<raster::Device>("bench", threads);
  auto backend = make_backend(dev, kW, kH);
  if (!backend) {
    std::fprintf(stderr, "engine back end: %s\n", backend.error.c_str());
    std::exit(1);
  }
  Compositor c(std::move(*backend));
  std::vector<DrawPart> parts(3);
  parts[0].slot = 0;
  parts[1].slot = 1;
  parts[1].dst[0] = 1240.f / kW, parts[1].dst[1] = 680.f / kH, parts[1].dst[2] = 640.f / kW, parts[1].dst[3] = 360.f / kH;
  parts[2].slot = 2;
  std::vector<uint8_t> out;
  double composing = 0;  // milliseconds spent composing in the current round
  double composing_cpu = 0;
  auto one = [&](int f) {
    const Picture& a = fr.a[f % kDistinct];
    const Picture& b = fr.b[f % kDistinct];
    const Picture& o = fr.o[f % kDistinct];
    auto keep = [&](const Picture& p) { return hand_over ? p : nullptr; };
    c.set_layer_video(0, LayerPicture{a->data(), a->size(), nullptr, kSW, kSH, false, keep(a)});
    c.set_layer_video(1, LayerPicture{b->data(), b->size(), nullptr, kSW, kSH, false, keep(b)});
    c.set_layer_video(2, LayerPicture{o->data(), o->size(), nullptr, kW, kH, true, keep(o)});
    auto t0 = Clock::now();
    const double c0 = bench::cpuSeconds();
    // As the encode path composes Program when no portrait picture starts from its frame.
    if (auto e = c.render_nv12_frame(parts, out, false)) {
      std::fprintf(stderr, "render: %s\n", e->c_str());
      std::exit(1);
    }
    composing += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    composing_cpu += (bench::cpuSeconds() - c0) * 1e3;
  };
  for (int f = 0; f < 5; ++f) one(f);  // warm up: textures made, pages touched
  EngineTime best{1e30, 1e30, 1e30, 1e30};
  for (int round = 0; round < 3; ++round) {
    composing = 0, composing_cpu = 0;
    auto t0 = Clock::now();
    const double c0 = bench::cpuSeconds();
    for (int f = 0; f < frames; ++f) one(f);
    best.ms = std::min(best.ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames);
    best.cpu_ms = std::min(best.cpu_ms, (bench::cpuSeconds() - c0) * 1e3 / frames);
    best.compose_ms = std::min(best.compose_ms, composing / frames);
    best.compose_cpu_ms = std::min(best.compose_cpu_ms, composing_cpu / frames);
  }
  if (first) {
    one(0);
    *first = out;
  }
  return best;
}

bool write_file(const std::string& path, const std::vector<Picture>& frames) {
  std::ofstream f(path, std::ios::binary);
  for (const auto& v : frames) f.write(reinterpret_cast<const char*>(v->data()), static_cast<std::streamsize>(v->size()));
  return static_cast<bool>(f);
}

struct Run {
  double ms = -1;      // wall time, negative when ffmpeg failed
  double cpu_ms = -1;  // its processor time
};

// Runs ffmpeg to the end.
Run run_ffmpeg_once(const std::vector<std::string>& argv) {
  sys::SpawnOptions o;
  o.err = sys::Stdio::Pipe;
  auto t0 = Clock::now();
  const double c0 = bench::childrenCpuSeconds();
  auto child = sys::spawn(argv, o);
  if (!child) {
    std::fprintf(stderr, "ffmpeg: %s\n", child.error.c_str());
    return {};
  }
  std::string err;
  char buf[4096];
  ssize_t n;
  while ((n = read((*child)->stderrFd(), buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  (*child)->wait();
  Run r{std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
        (bench::childrenCpuSeconds() - c0) * 1e3};
  if ((*child)->exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg failed:\n%s\n", err.c_str());
    return {};
  }
  return r;
}

// The best of three runs, wall and processor time each.
Run run_ffmpeg(const std::vector<std::string>& argv) {
  Run best{1e30, 1e30};
  for (int i = 0; i < 3; ++i) {
    Run r = run_ffmpeg_once(argv);
    if (r.ms < 0) return r;
    best.ms = std::min(best.ms, r.ms), best.cpu_ms = std::min(best.cpu_ms, r.cpu_ms);
  }
  return best;
}

std::vector<std::string> ffmpeg_inputs(const std::string& ffmpeg, const std::string& dir, int loops) {
  std::string l = std::to_string(loops);
  return {ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error",
          "-f", "rawvideo", "-pix_fmt", "nv12", "-s", "1280x720", "-r", "30", "-stream_loop", l, "-i", dir + "/a.nv12",
          "-f", "rawvideo", "-pix_fmt", "nv12", "-s", "1280x720", "-r", "30", "-stream_loop", l, "-i", dir + "/b.nv12",
          "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "1920x1080", "-r", "30", "-stream_loop", l, "-i", dir + "/o.rgba"};
}

const char* kGraph =
    "[0:v]scale=1920:1080:flags=bilinear[bg];[1:v]scale=640:360:flags=bilinear[pip];"
    "[bg][pip]overlay=1240:680[m];[m][2:v]overlay=0:0,format=nv12[out]";

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  frames = (frames + kDistinct - 1) / kDistinct * kDistinct;
  Frames fr;
  for (uint32_t f = 0; f < kDistinct; ++f) {
    fr.a.push_back(std::make_shared<const std::vector<uint8_t>>(source_frame(static_cast<int>(f), 0)));
    fr.b.push_back(std::make_shared<const std::vector<uint8_t>>(source_frame(static_cast<int>(f), 3)));
    fr.o.push_back(std::make_shared<const std::vector<uint8_t>>(overlay_frame(static_cast<int>(f))));
  }
  std::printf("Program 1920x1080: two 1280x720 NV12 sources (full frame + 640x360 PiP), RGBA overlay with alpha, to NV12\n");
  std::printf("frames timed: %d\n\n", frames);
  std::vector<uint8_t> first;
  const EngineTime t1 = engine_ms_per_frame(fr, 1, frames, true, &first);
  const EngineTime t2 = engine_ms_per_frame(fr, 2, frames, true, nullptr);
  const double e1 = t1.ms, e2 = t2.ms;
  std::printf("engine, 1 thread : %7.2f ms/frame (composing %.2f, putting the pictures in their slots %.2f)\n", e1,
              t1.compose_ms, e1 - t1.compose_ms);
  std::printf("engine, 2 threads: %7.2f ms/frame (composing %.2f, putting the pictures in their slots %.2f)\n", e2,
              t2.compose_ms, e2 - t2.compose_ms);
  {
    const EngineTime c1 = engine_ms_per_frame(fr, 1, frames, false, nullptr);
    const EngineTime c2 = engine_ms_per_frame(fr, 2, frames, false, nullptr);
    std::printf("engine with the pictures copied into their slots: %.2f ms/frame on 1 thread (copying %.2f), %.2f on 2 "
                "threads (copying %.2f)\n",
                c1.ms, c1.ms - c1.compose_ms, c2.ms, c2.ms - c2.compose_ms);
  }
  std::printf("engine processor time: %.2f ms/frame on 1 thread (composing %.2f), %.2f on 2 threads (composing %.2f)\n",
              t1.cpu_ms, t1.compose_cpu_ms, t2.cpu_ms, t2.compose_cpu_ms);
  {
    // A change that should leave the pictures as they were shows here as the same number.
    uint64_t h = 1469598103934665603ull;
    for (uint8_t v : first) h = (h ^ v) * 1099511628211ull;
    std::printf("engine's first frame: FNV-1a %016llx\n", static_cast<unsigned long long>(h));
  }

  if (argc > 2 && std::string(argv[2]) == "engine") return 0;
  std::string ffmpeg = sys::findProgram("ffmpeg");
  if (ffmpeg.empty()) {
    std::printf("ffmpeg not found: no comparison\n");
    return 0;
  }
  std::string dir = (std::filesystem::temp_directory_path() / ("tavonel-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  if (!write_file(dir + "/a.nv12", fr.a) || !write_file(dir + "/b.nv12", fr.b) || !write_file(dir + "/o.rgba", fr.o)) {
    std::printf("could not write the raw frames into %s\n", dir.c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  int loops = frames / static_cast<int>(kDistinct) - 1;
  // Reading the same inputs into a graph that does nothing: what ffmpeg spends outside the composition.
  auto base = ffmpeg_inputs(ffmpeg, dir, loops);
  for (const char* a : {"-filter_complex", "[0:v]null[x];[1:v]nullsink;[2:v]nullsink", "-map", "[x]", "-f", "null", "-"})
    base.push_back(a);
  const Run read = run_ffmpeg(base);
  Run f[3] = {};
  for (int t : {1, 2}) {
    auto cmd = ffmpeg_inputs(ffmpeg, dir, loops);
    for (std::string a : {std::string("-filter_complex_threads"), std::to_string(t), std::string("-filter_complex"),
                          std::string(kGraph), std::string("-map"), std::string("[out]"), std::string("-f"),
                          std::string("null"), std::string("-")})
      cmd.push_back(a);
    f[t] = run_ffmpeg(cmd);
  }
  // One frame of ffmpeg's result, to compare the pictures.
  auto one = ffmpeg_inputs(ffmpeg, dir, 0);
  for (std::string a : {std::string("-filter_complex"), std::string(kGraph), std::string("-map"), std::string("[out]"),
                        std::string("-frames:v"), std::string("1"), std::string("-f"), std::string("rawvideo"),
                        std::string("-y"), dir + "/ff.nv12"})
    one.push_back(a);
  double diff = -1;
  if (run_ffmpeg_once(one).ms >= 0) {
    std::ifstream in(dir + "/ff.nv12", std::ios::binary);
    std::vector<uint8_t> ff((std::istreambuf_iterator<char>(in)), {});
    if (ff.size() == first.size()) {
      double s = 0;
      for (size_t i = 0; i < kW * kH; ++i) s += std::abs(static_cast<int>(ff[i]) - static_cast<int>(first[i]));
      diff = s / (kW * kH);
    }
  }
  std::filesystem::remove_all(dir);
  if (read.ms < 0 || f[1].ms < 0 || f[2].ms < 0) return 1;
  double r = read.ms / frames;
  double n1 = f[1].ms / frames - r, n2 = f[2].ms / frames - r;
  std::printf("ffmpeg reading the inputs only: %7.2f ms/frame\n", r);
  std::printf("ffmpeg graph, 1 filter thread : %7.2f ms/frame (%.2f with reading)\n", n1, f[1].ms / frames);
  std::printf("ffmpeg graph, 2 filter threads: %7.2f ms/frame (%.2f with reading)\n", n2, f[2].ms / frames);
  std::printf("speed-up engine over ffmpeg graph: %.2fx (1 thread), %.2fx (2 threads)\n", n1 / e1, n2 / e2);
  // Like for like: ffmpeg's reading of its inputs is taken off its time, so the engine's copying of the
  // same pictures into its layer slots is taken off the engine's.
  std::printf("speed-up of the composition alone (each side without taking in its pictures): %.2fx (1 thread), "
              "%.2fx (2 threads)\n",
              n1 / t1.compose_ms, n2 / t2.compose_ms);
  const double rc = read.cpu_ms / frames;
  const double c1 = f[1].cpu_ms / frames - rc, c2 = f[2].cpu_ms / frames - rc;
  std::printf("ffmpeg processor time less its reading: %.2f ms/frame (1 filter thread), %.2f (2 filter threads)\n", c1,
              c2);
  std::printf("speed-up in processor time, whole engine frame: %.2fx (1 thread), %.2fx (2 threads)\n", c1 / t1.cpu_ms,
              c2 / t2.cpu_ms);
  if (diff >= 0) std::printf("mean absolute luma difference from ffmpeg's frame: %.2f levels\n", diff);
  return 0;
}
