// Picture effects on a 1920x1080 Program, against ffmpeg's own filters on the same frame size.
//
// The engine composes a full-frame background and, over it, a red-screen layer keyed by its look
// (chroma key with spill suppression; without edge smoothing, then smoothed over 4 and 8 neighbours), with a 17-point LUT in its effect chain and a blurred region over
// a quarter of its picture, on its software device with 2 threads. ffmpeg runs chromakey, overlay,
// lut3d and a box blur of the same quarter in one -filter_complex graph with 2 filter threads over
// generated frames (its generation measured apart and taken off).
//
//   tavonel-bench-effects [frames]    (default 30 frames)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "compositor/compositor.h"
#include "compositor/looks.h"
#include "sys/base64.h"
#include "sys/process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kW = 1920, kH = 1080, kLut = 17;

std::vector<uint8_t> picture(bool redScreen) {
  std::vector<uint8_t> v(size_t(kW) * kH * 4);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* p = &v[(size_t(y) * kW + x) * 4];
      const bool person = redScreen && (x - 960) * (x - 960) + (y - 600) * (y - 600) < 300 * 300;
      if (redScreen && !person) p[0] = 230, p[1] = 20, p[2] = 25;
      else p[0] = uint8_t(x * 7 / 60), p[1] = uint8_t(y * 200 / kH), p[2] = uint8_t(((x / 64) + (y / 64)) % 2 ? 200 : 60);
      p[3] = 255;
    }
  return v;
}

std::string lut_data() {
  std::vector<uint8_t> b;
  for (uint32_t z = 0; z < kLut; ++z)
    for (uint32_t g = 0; g < kLut; ++g)
      for (uint32_t r = 0; r < kLut; ++r)
        b.insert(b.end(), {uint8_t(255 * g / (kLut - 1)), uint8_t(255 * r / (kLut - 1)), uint8_t(255 * z / (kLut - 1))});
  return sys::base64Encode(b.data(), b.size());
}

// smoothing: the key's edge smoothing (0 off, 1 four neighbours, 2 eight), as the look's settings give it.
double engine_ms(int frames, int smoothing) {
  using namespace compositor;
  auto dev = std::make_shared<raster::Device>("bench", 2);
  auto backend = make_backend(dev, kW, kH);
  if (!backend) {
    std::fprintf(stderr, "engine back end: %s\n", backend.error.c_str());
    std::exit(1);
  }
  Compositor c(std::move(*backend));
  const auto bg = picture(false), fg = picture(true);
  c.upload_rgba(0, bg.data(), bg.size(), kW, kH);
  c.upload_rgba(1, fg.data(), fg.size(), kW, kH);

  auto fx = std::make_shared<protocol::SourceFx>();
  fx->id = "s2";
  protocol::Look look;
  look.consts.assign(52, 0.f);
  look.consts[4] = look.consts[5] = look.consts[6] = look.consts[9] = 1;
  look.consts[11] = 1, look.consts[44] = 1, look.consts[47] = 0.2f, look.consts[48] = 0.045f, look.consts[49] = 0.4f;
  look.consts[35] = static_cast<float>(smoothing);
  protocol::Effect lut;
  lut.type = "lut", lut.p = {1, 0, 0, 0}, lut.key = "lut:bench", lut.size = {kLut, kLut}, lut.data = lut_data();
  look.effects.push_back(lut);
  fx->look = look;
  protocol::Region region;
  region.x = 0.25f, region.y = 0.25f, region.w = 0.5f, region.h = 0.5f, region.shape = "rect", region.type = "blur";
  region.strength = 0.3f;
  fx->regions.push_back(region);

  std::vector<DrawPart> parts(2);
  parts[0].slot = 0;
  parts[1].slot = 1;
  LookConstants lc = look_constants(look, kW, kH, kW, kH, 1);
  parts[1].look = lc.look;
  parts[1].source_fx = fx;
  std::vector<uint8_t> out;
  auto one = [&] {
    if (auto e = c.render_nv12_frame(parts, out)) {
      std::fprintf(stderr, "render: %s\n", e->c_str());
      std::exit(1);
    }
  };
  for (int f = 0; f < 3; ++f) one();
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f) one();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames);
  }
  return best;
}

double ffmpeg_once(const std::string& ffmpeg, const std::string& graph, int frames) {
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  std::vector<std::string> argv{ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-filter_threads", "2",
                                "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-f", "lavfi", "-i",
                                "color=c=red:size=" + size + ":rate=25", "-filter_complex", graph, "-frames:v",
                                std::to_string(frames), "-f", "null", "-"};
  sys::SpawnOptions o;
  auto t0 = Clock::now();
  auto child = sys::spawn(argv, o);
  if (!child) return -1;
  (*child)->wait();
  if ((*child)->exitCode().value_or(1) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames;
}

double ffmpeg_ms(int frames, const std::string& cube) {
  const std::string ffmpeg = sys::findProgram("ffmpeg");
  if (ffmpeg.empty()) return -1;
  const std::string work =
      "[1:v]chromakey=0xE61419:0.2:0.05,lut3d=file=" + cube +
      ",split[k][r];[r]crop=960:540:480:270,boxblur=12[b];[k][b]overlay=480:270[f];[0:v][f]overlay,format=nv12";
  const std::string idle = "[0:v][1:v]overlay=shortest=1:enable=0,format=nv12";
  double best = 1e30, idle_best = 1e30;
  for (int round = 0; round < 3; ++round) {
    best = std::min(best, ffmpeg_once(ffmpeg, work, frames));
    idle_best = std::min(idle_best, ffmpeg_once(ffmpeg, idle, frames));
  }
  return best < 0 ? -1 : std::max(best - idle_best, 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const std::string dir = (std::filesystem::temp_directory_path() / ("tvn-bench-fx-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  const std::string cube = dir + "/swap.cube";
  {
    std::ofstream f(cube);
    f << "LUT_3D_SIZE " << kLut << "\n";
    for (uint32_t z = 0; z < kLut; ++z)
      for (uint32_t g = 0; g < kLut; ++g)
        for (uint32_t r = 0; r < kLut; ++r) f << double(g) / (kLut - 1) << " " << double(r) / (kLut - 1) << " " << double(z) / (kLut - 1) << "\n";
  }
  const double engine = engine_ms(frames, 0);
  const double smoothed = engine_ms(frames, 1);
  const double smoothed8 = engine_ms(frames, 2);
  // Other work on the machine slows both figures: the load they were taken under goes beside them.
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  const double peer = ffmpeg_ms(frames, cube);
  std::filesystem::remove_all(dir);
  std::printf("1920x1080 Program, keyed layer with a LUT and a blurred region, 2 threads (ms per frame)\n");
  std::printf("  engine                %8.2f   target under 10\n", engine);
  std::printf("  engine, key edges smoothed over 4 neighbours  %8.2f   target under 10\n", smoothed);
  std::printf("  engine, key edges smoothed over 8 neighbours  %8.2f   target under 10\n", smoothed8);
  if (peer >= 0) std::printf("  ffmpeg filters        %8.2f\n", peer);
  else std::printf("  ffmpeg: not available\n");
  if (load >= 0) std::printf("  load average (1 min)  %8.2f on %u processors\n", load, std::thread::hardware_concurrency());
  return 0;
}
