// What a recording plus a stream of the same Program cost on the shared route (one libx264 encode in the
// engine, each ffmpeg only copying it out of our transport stream) against two ffmpeg encodes of their own,
// and against ffmpeg encoding the same pictures once, alone.
//
// The first two runs go through the output module fed the way the engine feeds it: a writer plays the main
// program, putting 1080p RGBA frames and sound into an engine section at 30 frames per second. Both ask
// for what the main program asks for (libx264 veryfast, zerolatency, 6 Mb/s, a key picture every 60). CPU is
// this process's CPU time less the writer's own thread, plus the reaped ffmpeg children. The stream is
// written as FLV into a file, which costs ffmpeg what an RTMP push would without needing a server. The third
// run is one ffmpeg with the recording's arguments of the second run, its pictures written straight into
// its pipe.
// Prints the three runs and the ratios shared / two encodes (target under 0.52) and shared / ffmpeg alone,
// whole and per picture written.
//
//   bench_shared_encode [seconds]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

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
  bool shared = false;
  long frames = 0;  // pictures in the recording and the stream together
};

// The video packets of a file, as ffprobe counts them.
long packets(const std::string& file) {
  sys::SpawnOptions o;
  o.out = sys::Stdio::Pipe;
  o.err = sys::Stdio::Null;
  auto c = sys::spawn({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                       "stream=nb_read_packets", "-of", "csv=p=0", file},
                      o);
  if (!c) return 0;
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read((*c)->stdoutFd(), buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  (*c)->wait();
  return std::atol(text.c_str());
}

Figures run(const std::vector<std::vector<uint8_t>>& frames, double seconds, bool shared, const std::string& dir,
            std::vector<std::string>* args = nullptr) {
  bench::OutputEngine eng(W, H, "tvn-bench-shared-" + std::to_string(getpid()) + (shared ? "s" : "x"));
  bench::ProgramWriter writer(eng.section, eng.params, frames);

  double self0 = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), kids0 = bench::childrenCpuSeconds();
  std::vector<std::unique_ptr<engine::output::Output>> outs;
  for (const char* kind : {"rec", "stream"}) {
    engine::StartParams sp;
    sp.id = kind;
    sp.ffmpeg = "ffmpeg";
    sp.fps_num = 30;
    sp.fps_den = 1;
    sp.d3d11_encode = shared;
    sp.gpu = false;  // both runs take the section's RGBA frames, so only the encoding differs
    sp.encode = {"-c:v", "libx264", "-b:v", "6000k", "-maxrate", "6000k", "-bufsize", "12000k", "-preset", "veryfast",
                 "-tune", "zerolatency", "-g", "60", "-c:a", "aac"};
    if (std::string(kind) == "rec") sp.output = {"-f", "mp4", dir + "/rec.mp4"};
    else sp.output = {"-f", "flv", dir + "/stream.flv"};
    auto o = engine::output::start_output(sp, eng.ctx);
    if (!o) {
      std::fprintf(stderr, "start: %s\n", o.error.c_str());
      std::exit(1);
    }
    if (args && std::string(kind) == "rec") *args = (*o)->args();
    outs.push_back(std::move(*o));
  }
  std::this_thread::sleep_for(duration<double>(seconds));
  for (auto& o : outs) o->signal_stop();
  for (auto& o : outs) o->stop(30);
  double self1 = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), kids1 = bench::childrenCpuSeconds();
  const double writerCpu = writer.stop();
  Figures f;
  f.engine_s = self1 - self0 - writerCpu;
  f.ffmpeg_s = kids1 - kids0;
  eng.tx.reset();
  while (auto e = eng.rx.tryRecv())
    if (e->line.find("direct_encode_ready") != std::string::npos) f.shared = true;
  f.frames = packets(dir + "/rec.mp4") + packets(dir + "/stream.flv");
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  sys::ignoreSigpipe();
  double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  std::string dir = std::filesystem::temp_directory_path() / ("tv-bench-shared-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto frames = bench::movingFrames(W, H, kLoop);
  Figures s = run(frames, seconds, true, dir);
  std::vector<std::string> recArgs;
  Figures x = run(frames, seconds, false, dir, &recArgs);
  const auto [aloneCpu, aloneFrames] = bench::ffmpegAlone(frames, W, H, seconds, recArgs, dir, dir + "/alone.mp4");
  std::filesystem::remove_all(dir);
  const double shared = s.engine_s + s.ffmpeg_s, separate = x.engine_s + x.ffmpeg_s;
  std::printf("1080p30 recording + stream of one Program, %.0f s, libx264 veryfast zerolatency 6 Mb/s + aac\n", seconds);
  std::printf("shared route%s: engine %.2f s CPU, its two ffmpeg %.2f s CPU, total %.2f s\n",
              s.shared ? "" : " (NOT TAKEN)", s.engine_s, s.ffmpeg_s, shared);
  std::printf("two ffmpeg encodes: engine %.2f s CPU, two ffmpeg %.2f s CPU, total %.2f s\n", x.engine_s, x.ffmpeg_s,
              separate);
  std::printf("ffmpeg alone, one encode of the same pictures: %.2f s CPU (%lu pictures)\n", aloneCpu,
              static_cast<unsigned long>(aloneFrames));
  std::printf("ratio shared / two encodes: %.3f (target under 0.52); shared / ffmpeg alone: %.3f\n", shared / separate,
              shared / aloneCpu);
  // Encoders that fall behind on a busy machine drop pictures, and a dropped picture costs nothing: the
  // same ratio per picture written.
  if (s.frames > 0 && x.frames > 0)
    std::printf("pictures written: %ld shared, %ld by the two encodes; per picture %.2f ms against %.2f ms: ratio %.3f\n",
                s.frames, x.frames, shared / s.frames * 1e3, separate / x.frames * 1e3,
                (shared / s.frames) / (separate / x.frames));
  return 0;
}
