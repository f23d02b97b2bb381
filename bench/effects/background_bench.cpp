// Background blur of a 1920x1080 input on Program, against ffmpeg's Gaussian and box blurs of the same
// picture, from one run.
//
// The engine composes Program (1920x1080, converted to NV12 as for an encoder) from one video input with
// a person mask over its middle third, the background blurred "light" or "strong" (and with a touch-up),
// on its software device with 2 threads; every frame brings a new picture, as a camera does, so nothing
// drawn for the last frame serves. ffmpeg blurs the same picture (testsrc2, as planar RGB so it needs no
// conversion) with gblur at the strong blur's standard deviation (26 pixels) and with boxblur of radius
// 25 applied three times (about the same width), with 2 filter threads and 2 threads; the cost of reading
// and dropping the frames without the filter is measured apart and taken off. Run it held to two cores:
//
//   taskset -c 0-1 tavonel-bench-background [frames]    (default 30 frames)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "compositor/compositor.h"
#include "sys/process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kW = 1920, kH = 1080;

bool ffmpeg_to(const std::string& ffmpeg, const std::vector<std::string>& args) {
  std::vector<std::string> argv{ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = sys::spawn(argv, sys::SpawnOptions{});
  if (!child) return false;
  (*child)->wait();
  return (*child)->exitCode().value_or(1) == 0;
}

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// ms per Program frame with the input's background treatment (blur 0 none, 1 light, 2 strong).
double engine_ms(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int frames, int blur, float touch) {
  using namespace compositor;
  auto dev = std::make_shared<raster::Device>("bench", 2);
  auto backend = make_backend(dev, kW, kH);
  if (!backend) {
    std::fprintf(stderr, "engine back end: %s\n", backend.error.c_str());
    std::exit(1);
  }
  Compositor c(std::move(*backend));
  auto bg = std::make_shared<raster::Background>();
  auto mask = std::make_shared<std::vector<uint8_t>>(size_t(256) * 144);
  for (size_t i = 0; i < mask->size(); ++i) (*mask)[i] = (i % 256) >= 85 && (i % 256) < 171 && i / 256 >= 20 ? 255 : 0;
  bg->blur = blur, bg->touch = touch, bg->mask = mask, bg->mask_w = 256, bg->mask_h = 144, bg->mask_seq = 1;
  std::vector<DrawPart> parts(1);
  parts[0].slot = 1;
  if (blur > 0 || touch > 0) parts[0].background = bg;
  std::vector<uint8_t> out;
  uint64_t n = 0;
  auto one = [&] {
    const std::vector<uint8_t>& pic = n++ % 2 ? b : a;
    LayerPicture p;
    p.bytes = pic.data(), p.size = pic.size(), p.width = kW, p.height = kH;
    c.set_layer_video(1, p);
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

// ms per frame of `filter` over the planar RGB picture repeated `frames` times, less the same run without it.
double ffmpeg_ms(const std::string& ffmpeg, const std::string& picture, const std::string& filter, int frames) {
  auto once = [&](const std::string& graph) {
    const std::vector<std::string> args{"-filter_threads", "2", "-threads", "2", "-f", "rawvideo", "-pix_fmt", "gbrp",
                                        "-s", std::to_string(kW) + "x" + std::to_string(kH), "-stream_loop",
                                        std::to_string(frames), "-i", picture, "-vf", graph, "-frames:v",
                                        std::to_string(frames), "-f", "null", "-"};
    auto t0 = Clock::now();
    if (!ffmpeg_to(ffmpeg, args)) return -1.0;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames;
  };
  double best = 1e30, idle = 1e30;
  for (int round = 0; round < 3; ++round) {
    const double w = once(filter), i = once("null");
    if (w < 0 || i < 0) return -1;
    best = std::min(best, w), idle = std::min(idle, i);
  }
  return std::max(best - idle, 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const std::string ffmpeg = sys::findProgram("ffmpeg");
  if (ffmpeg.empty()) {
    std::fprintf(stderr, "ffmpeg is not installed: the pictures are made with it\n");
    return 1;
  }
  const std::string dir = (std::filesystem::temp_directory_path() / ("tvn-bench-bg-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  // Two frames of the same moving card, as NV12 for the engine's input and as planar RGB for ffmpeg.
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  const bool made = ffmpeg_to(ffmpeg, {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30", "-frames:v", "2",
                                       "-pix_fmt", "nv12", "-f", "rawvideo", dir + "/card.nv12"}) &&
                    ffmpeg_to(ffmpeg, {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30", "-frames:v", "1",
                                       "-pix_fmt", "gbrp", "-f", "rawvideo", dir + "/card.gbrp"});
  const std::vector<uint8_t> both = made ? read_all(dir + "/card.nv12") : std::vector<uint8_t>{};
  const size_t one = size_t(kW) * kH * 3 / 2;
  if (both.size() != 2 * one) {
    std::fprintf(stderr, "ffmpeg could not make the test pictures\n");
    std::filesystem::remove_all(dir);
    return 1;
  }
  const std::vector<uint8_t> a(both.begin(), both.begin() + one), b(both.begin() + one, both.end());

  const double plain = engine_ms(a, b, frames, 0, 0);
  const double light = engine_ms(a, b, frames, 1, 0);
  const double strong = engine_ms(a, b, frames, 2, 0);
  const double touched = engine_ms(a, b, frames, 2, 0.5f);
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  const double gblur = ffmpeg_ms(ffmpeg, dir + "/card.gbrp", "gblur=sigma=26", frames);
  const double boxblur = ffmpeg_ms(ffmpeg, dir + "/card.gbrp", "boxblur=25:3", frames);
  std::filesystem::remove_all(dir);

  std::printf("1920x1080 input on a 1920x1080 Program, 2 threads (ms per frame; a tick at 30 fps is 33.3)\n");
  std::printf("  engine, no blur (Program drawn and converted)  %8.2f\n", plain);
  std::printf("  engine, light background blur                  %8.2f   blur %.2f\n", light, light - plain);
  std::printf("  engine, strong background blur                 %8.2f   blur %.2f   target: blur under 33\n", strong,
              strong - plain);
  std::printf("  engine, strong blur and touch-up 50 %%          %8.2f   blur %.2f\n", touched, touched - plain);
  if (gblur >= 0) std::printf("  ffmpeg gblur sigma 26 (planar RGB)             %8.2f\n", gblur);
  else std::printf("  ffmpeg gblur: did not run\n");
  if (boxblur >= 0) std::printf("  ffmpeg boxblur 25, 3 times (planar RGB)        %8.2f\n", boxblur);
  else std::printf("  ffmpeg boxblur: did not run\n");
  if (load >= 0) std::printf("  load average (1 min)  %.2f on %u processors\n", load, std::thread::hardware_concurrency());
  return 0;
}
