// What an engine output costs beside ffmpeg encoding the same raw frames alone.
//
// Run 1 (engine): a 1080p30 recording of Program with sound through the output module, fed the way the
// engine feeds it: a writer plays the main program, putting RGBA frames and sound into an engine
// section at real pace; the output converts each new frame to NV12 on the engine's compositor and
// writes it, with the sound lined up, into its ffmpeg child. Engine CPU is this process's CPU time less
// the writer's own thread; ffmpeg's comes from the reaped child.
// Run 2 (alone): the same ffmpeg arguments, the same NV12 frames and silence written straight into its
// pipes at the same pace. Its CPU time is ffmpeg's alone.
// Prints both runs and the ratio (engine + its ffmpeg) / (ffmpeg alone).
//
//   bench_output [seconds] [encoder preset]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <tuple>

#include "bench_cpu.h"
#include "compositor/compositor.h"
#include "output/output.h"
#include "output/program_feed.h"
#include "program_writer.h"
#include "sys/lines.h"
#include "sys/process.h"

using namespace std::chrono;

namespace {

constexpr uint32_t W = 1920, H = 1080, kLoop = 15;

struct Figures {
  double engine_s = 0, ffmpeg_s = 0;
  uint64_t frames = 0, late = 0;
};

Figures runEngine(const std::vector<std::vector<uint8_t>>& frames, double seconds, const std::string& preset,
                  const std::string& file, std::vector<std::string>* args) {
  bench::OutputEngine eng(W, H, "tvn-bench-out-" + std::to_string(getpid()));
  bench::ProgramWriter writer(eng.section, eng.params, frames);

  engine::StartParams sp;
  sp.id = "bench";
  sp.ffmpeg = "ffmpeg";
  sp.fps_num = 30;
  sp.fps_den = 1;
  sp.encode = {"-c:v", "libx264", "-preset", preset, "-pix_fmt", "yuv420p", "-c:a", "aac"};
  sp.output = {"-f", "mp4", file};
  double self0 = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), kids0 = bench::childrenCpuSeconds();
  auto o = engine::output::start_output(sp, eng.ctx);
  if (!o) {
    std::fprintf(stderr, "start: %s\n", o.error.c_str());
    std::exit(1);
  }
  *args = (*o)->args();
  std::this_thread::sleep_for(duration<double>(seconds));
  (*o)->stop(30);
  double self1 = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), kids1 = bench::childrenCpuSeconds();
  const double writerCpu = writer.stop();
  Figures f;
  f.engine_s = self1 - self0 - writerCpu;
  f.ffmpeg_s = kids1 - kids0;
  eng.tx.reset();
  while (auto e = eng.rx.tryRecv()) {
    const std::string& l = e->line;
    if (l.find("\"event\":\"stats\"") != std::string::npos) {
      if (std::getenv("BENCH_STATS")) std::printf("%s\n", l.c_str());
      std::sscanf(l.c_str() + l.find("\"frames\":"), "\"frames\":%lu", &f.frames);
      std::sscanf(l.c_str() + l.find("\"late\":"), "\"late\":%lu", &f.late);
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  sys::ignoreSigpipe();
  double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  std::string preset = argc > 2 ? argv[2] : "veryfast";
  std::string dir = std::filesystem::temp_directory_path() / ("tv-bench-output-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto frames = bench::movingFrames(W, H, kLoop);
  std::vector<std::string> args;
  Figures e = runEngine(frames, seconds, preset, dir + "/engine.mp4", &args);
  Figures a;
  std::tie(a.ffmpeg_s, a.frames) = bench::ffmpegAlone(frames, W, H, seconds, args, dir, dir + "/alone.mp4");
  std::filesystem::remove_all(dir);
  double ratio = (e.engine_s + e.ffmpeg_s) / a.ffmpeg_s;
  std::printf("1080p30 recording, %.0f s, libx264 %s + aac\n", seconds, preset.c_str());
  std::printf("engine run:  output module %.2f s CPU, its ffmpeg %.2f s CPU (last stats: %lu frames, %lu late)\n", e.engine_s,
              e.ffmpeg_s, e.frames, e.late);
  std::printf("ffmpeg alone: %.2f s CPU (%lu frames)\n", a.ffmpeg_s, a.frames);
  std::printf("ratio (engine + its ffmpeg) / ffmpeg alone: %.3f (target under 1.2)\n", ratio);
  return 0;
}
