// Scope building per update: a 1920x1080 BGRA colour-bars picture sampled to 256 x 144 (timed on its
// own), and that picture turned into each scope image (RGB waveform, luma waveform, RGB parade,
// vectorscope, vectorscope with the luma waveform), as the average CPU time per update over many runs. Beside it, ffmpeg's waveform and
// vectorscope filters on the same 256 x 144 picture, as ffmpeg's CPU time per frame over many frames
// less the CPU of the same run without the filter.
//
//   tavonel-bench-scopes [updates]    (default 2000)
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/services/scopes/scopes.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tavonel::scopes;

// Colour bars of 1920 x 1080 in BGRA made by ffmpeg, so both sides look at the same picture.
bool barsPicture(std::vector<uint8_t>& out) {
  FILE* p = popen("ffmpeg -v error -f lavfi -i smptebars=size=1920x1080 -frames:v 1 -pix_fmt bgra -f rawvideo -", "r");
  if (!p) return false;
  out.resize(size_t(1920) * 1080 * 4);
  const size_t got = std::fread(out.data(), 1, out.size(), p);
  return pclose(p) == 0 && got == out.size();
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double childCpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// ffmpeg's CPU per frame (ms) for `frames` frames of 256 x 144 bars through `filter`.
double ffmpegMsPerFrame(const std::string& filter, int frames) {
  auto run = [&](const std::string& vf) {
    const std::string cmd = "ffmpeg -v error -f lavfi -i smptebars=size=256x144:rate=1000 -frames:v " +
                            std::to_string(frames) + " -vf " + vf + " -threads 1 -filter_threads 1 -f null - 2>/dev/null";
    const double before = childCpuSeconds();
    if (std::system(cmd.c_str()) != 0) return -1.0;
    return childCpuSeconds() - before;
  };
  const double with = run("format=gbrp," + filter), without = run("format=gbrp");
  if (with < 0 || without < 0) return -1;
  return (with - without) * 1000.0 / frames;
}

}  // namespace

int main(int argc, char** argv) {
  const int updates = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  std::vector<uint8_t> source;
  if (!barsPicture(source)) {
    std::printf("ffmpeg could not make the colour bars\n");
    return 1;
  }
  std::vector<uint8_t> picture;
  struct Case {
    const char* name;
    std::function<void()> build;
  };
  const Case cases[] = {
      {"waveform RGB", [&] { buildWaveformImage(picture.data(), "rgb"); }},
      {"waveform Y", [&] { buildWaveformImage(picture.data(), "y"); }},
      {"parade RGB", [&] { buildWaveformImage(picture.data(), "parade"); }},
      {"vectorscope", [&] { buildVectorscopeImage(picture.data(), false); }},
      {"vectorscope + waveform Y",
       [&] {
         buildVectorscopeImage(picture.data(), false);
         buildWaveformImage(picture.data(), "y");
       }},
  };
  // The sampling of the monitor picture, once per update whatever the mode.
  {
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    for (int i = 0; i < updates; ++i) sampleScopePicture(source.data(), 1920, 1080, size_t(1920) * 4, true, picture);
    std::printf("sampling 1920x1080 BGRA to 256x144 (%d updates, one thread): %.3f ms CPU (%.3f ms wall)\n", updates,
                (threadCpuSeconds() - cpuStart) * 1000.0 / updates,
                std::chrono::duration<double, std::milli>(Clock::now() - start).count() / updates);
  }
  std::printf("scope building per update from the 256x144 picture (%d updates each, one thread)\n", updates);
  double worst = 0;
  for (const Case& c : cases) {
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    for (int i = 0; i < updates; ++i) c.build();
    const double cpu = (threadCpuSeconds() - cpuStart) * 1000.0 / updates;
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / updates;
    worst = std::max(worst, cpu);
    std::printf("  %-26s %7.3f ms CPU (%.3f ms wall)\n", c.name, cpu, wall);
  }
  const int frames = std::max(200, updates);
  std::printf("peer: ffmpeg on the same 256x144 bars, CPU per frame (%d frames, one thread)\n", frames);
  std::printf("  %-26s %7.3f ms\n", "waveform (lowpass)", ffmpegMsPerFrame("waveform", frames));
  std::printf("  %-26s %7.3f ms\n", "waveform (parade)", ffmpegMsPerFrame("waveform=display=parade:components=7", frames));
  std::printf("  %-26s %7.3f ms\n", "vectorscope", ffmpegMsPerFrame("vectorscope", frames));
  std::printf("slowest scope building: %.3f ms CPU (target under 1 ms): %s\n", worst, worst < 1.0 ? "met" : "NOT met");
  return 0;
}
