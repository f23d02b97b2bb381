// RGBA to UYVY BT.709 of a 1080p frame as the card playout converts it (fixed point, one thread), next to
// ffmpeg's scaler converting the same frame on one thread. Goal: under 4 ms a frame on one core.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_cpu.h"
#include "decklink/playout_frames.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  constexpr int w = 1920, h = 1080;
  const std::vector<uint8_t> src = bench::movingFrames(w, h, 1).front();
  std::vector<uint8_t> dst(size_t(w) * h * 2);

  tavonel::platform::dl::convertRgba(src.data(), dst.data(), w * 2, w, h, false, true, false);  // warm
  const double cpu0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i)
    tavonel::platform::dl::convertRgba(src.data(), dst.data(), w * 2, w, h, false, true, false);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
  std::printf("playout convert: %.3f ms a frame (%.3f ms CPU), goal < 4 ms: %s\n", wall * 1000 / frames,
              cpu * 1000 / frames, cpu * 1000 / frames < 4 ? "met" : "MISSED");

  // ffmpeg: the same frame, looped, through its scaler to uyvy422 with the BT.709 matrix, one thread.
  const std::string path = "/tmp/bench-decklink-convert-" + std::to_string(getpid()) + ".rgba";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(src.data()), std::streamsize(src.size()));
  const std::string cmd = "ffmpeg -nostdin -loglevel error -threads 1 -stream_loop " + std::to_string(frames - 1) +
                          " -f rawvideo -pix_fmt rgba -s 1920x1080 -i " + path +
                          " -filter_threads 1 -vf scale=out_color_matrix=bt709:out_range=tv,format=uyvy422 -f null -";
  const double child0 = bench::childrenCpuSeconds();
  const auto f0 = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  const double fwall = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
  const double fcpu = bench::childrenCpuSeconds() - child0;
  std::remove(path.c_str());
  if (rc != 0) {
    std::printf("ffmpeg scaler: not run (ffmpeg answered %d)\n", rc);
    return 0;
  }
  std::printf("ffmpeg scaler:   %.3f ms a frame (%.3f ms CPU, reading and looping included)\n", fwall * 1000 / frames,
              fcpu * 1000 / frames);
  return 0;
}
