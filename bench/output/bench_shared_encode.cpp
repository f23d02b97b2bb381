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
// Every run encodes the same number of pictures, those of `seconds` at 30 per second: the first two go on
// until both their outputs have handed ffmpeg that many, however long a run that falls behind takes for
// them (runs stopped after a fixed time would compare a slow side's fewer pictures with the other's), and
// the third writes that many into its pipe. Prints the three runs, whether each kept up, and the ratios
// shared / two encodes (target under 0.52) and shared / ffmpeg alone per picture in the files, which
// evens out the last few pictures of a stop.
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
#include <map>
#include <nlohmann/json.hpp>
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
  long frames = 0;        // pictures in the recording and the stream together
  double wall = 0;        // seconds until both outputs had handed ffmpeg the pictures asked for
  bool complete = false;  // both did within the bound
};

// The pictures each output has handed its ffmpeg, from its "stats" events (every 2 s), and whether the
// shared encoder was taken.
void readEvents(engine::EventReceiver& rx, std::map<std::string, uint64_t>& given, bool& shared) {
  while (auto e = rx.tryRecv()) {
    if (e->line.find("direct_encode_ready") != std::string::npos) shared = true;
    if (e->line.find("\"stats\"") == std::string::npos) continue;
    const auto j = nlohmann::json::parse(e->line, nullptr, false);
    if (j.is_object() && j.value("event", "") == "stats" && j.contains("frames") && j["frames"].is_number_unsigned())
      given[j.value("id", "")] = j["frames"].get<uint64_t>();
  }
}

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

Figures run(const std::vector<std::vector<uint8_t>>& frames, uint64_t pictures, bool shared, const std::string& dir,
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
  Figures f;
  const auto t0 = steady_clock::now();
  // A side far behind is stopped at three times the real time, and says so.
  const auto bound = t0 + duration_cast<steady_clock::duration>(duration<double>(3.0 * pictures / 30 + 30));
  std::map<std::string, uint64_t> given;
  while (!(f.complete = given["rec"] >= pictures && given["stream"] >= pictures) && steady_clock::now() < bound) {
    std::this_thread::sleep_for(milliseconds(50));
    readEvents(eng.rx, given, f.shared);
  }
  f.wall = duration<double>(steady_clock::now() - t0).count();
  for (auto& o : outs) o->signal_stop();
  for (auto& o : outs) o->stop(30);
  double self1 = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), kids1 = bench::childrenCpuSeconds();
  const double writerCpu = writer.stop();
  f.engine_s = self1 - self0 - writerCpu;
  f.ffmpeg_s = kids1 - kids0;
  eng.tx.reset();
  readEvents(eng.rx, given, f.shared);
  f.frames = packets(dir + "/rec.mp4") + packets(dir + "/stream.flv");
  return f;
}

// Whether a run handed over its pictures at their own pace: within the time they span, plus the 2 s
// between two stats events and a little for the start.
bool keptUp(const Figures& f, uint64_t pictures) { return f.complete && f.wall <= pictures / 30.0 + 2.5; }

}  // namespace

int main(int argc, char** argv) {
  sys::ignoreSigpipe();
  double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  const uint64_t pictures = static_cast<uint64_t>(std::max(1.0, std::round(seconds * 30)));
  seconds = pictures / 30.0;
  std::string dir = std::filesystem::temp_directory_path() / ("tv-bench-shared-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto frames = bench::movingFrames(W, H, kLoop);
  Figures s = run(frames, pictures, true, dir);
  std::vector<std::string> recArgs;
  Figures x = run(frames, pictures, false, dir, &recArgs);
  const auto alone0 = steady_clock::now();
  const auto [aloneCpu, aloneFrames] = bench::ffmpegAlone(frames, W, H, seconds, recArgs, dir, dir + "/alone.mp4");
  const double aloneWall = duration<double>(steady_clock::now() - alone0).count();
  std::filesystem::remove_all(dir);
  const double shared = s.engine_s + s.ffmpeg_s, separate = x.engine_s + x.ffmpeg_s;
  const auto pace = [&](const Figures& f) {
    char t[96];
    if (!f.complete) std::snprintf(t, sizeof t, "did NOT hand over the %llu pictures in %.1f s", (unsigned long long)pictures, f.wall);
    else std::snprintf(t, sizeof t, "%s: %.1f s for the pictures of %.1f s", keptUp(f, pictures) ? "kept up" : "FELL BEHIND",
                       f.wall, seconds);
    return std::string(t);
  };
  std::printf("1080p30 recording + stream of one Program, %llu pictures each (%.0f s), libx264 veryfast zerolatency 6 Mb/s + aac\n",
              (unsigned long long)pictures, seconds);
  std::printf("shared route%s: engine %.2f s CPU, its two ffmpeg %.2f s CPU, total %.2f s; %ld pictures in the files, %s\n",
              s.shared ? "" : " (NOT TAKEN)", s.engine_s, s.ffmpeg_s, shared, s.frames, pace(s).c_str());
  std::printf("two ffmpeg encodes: engine %.2f s CPU, two ffmpeg %.2f s CPU, total %.2f s; %ld pictures in the files, %s\n",
              x.engine_s, x.ffmpeg_s, separate, x.frames, pace(x).c_str());
  std::printf("ffmpeg alone, one encode of the same pictures: %.2f s CPU (%lu pictures, %.1f s)\n", aloneCpu,
              static_cast<unsigned long>(aloneFrames), aloneWall);
  if (!s.complete || !x.complete || s.frames <= 0 || x.frames <= 0 || aloneFrames == 0) {
    std::printf("no ratio: the runs did not encode the same pictures\n");
    return 1;
  }
  // The shared route's files hold every picture it encoded twice; ffmpeg alone encodes each once.
  const double sharedPer = shared / s.frames, separatePer = separate / x.frames,
               sharedPerEncoded = shared / (s.frames / 2.0), alonePer = aloneCpu / static_cast<double>(aloneFrames);
  std::printf("per picture in the files %.2f ms against %.2f ms: ratio shared / two encodes %.3f (target under 0.52)\n",
              sharedPer * 1e3, separatePer * 1e3, sharedPer / separatePer);
  std::printf("per picture encoded %.2f ms against ffmpeg alone's %.2f ms: ratio shared / ffmpeg alone %.3f\n",
              sharedPerEncoded * 1e3, alonePer * 1e3, sharedPerEncoded / alonePer);
  return 0;
}
