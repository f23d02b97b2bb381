// What reading a file as an engine source costs beside decoding it alone.
//
// Makes a 1080p30 H.264 file with sound (20 s unless given), reads it as a source through the real
// engine in real time until it ends, then decodes the same file with `ffmpeg -i file -f null -`, and
// with ffmpeg at the file's own pace (`-re`), as a source must be read: a decoder that waits between
// pictures starts each one with colder caches, which costs ffmpeg itself about 40 % more on this kind
// of machine, so the paced decode is the peer a source can be held to.
// CPU time (user + system) of each run is taken from the reaped children, so an engine's figure holds
// the engine and any ffmpeg child it started. The engine reads the file twice: decoding it inside the
// engine, and through an ffmpeg child; each reader's ratio to the plain decode is printed.
// The four runs take turns, in rounds (3 unless given) whose order is reversed every other round, and
// each ratio is taken within its round: the median of the rounds' ratios is the figure, with their
// spread beside it, so load that comes and goes on a shared machine weighs on both sides of a ratio.
//
//   bench_sources [seconds] [folder] [rounds]
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_cpu.h"
#include "sys/lines.h"
#include "sys/process.h"

namespace {

using namespace std::chrono;

// The CPU time of one running process itself (not its children), from /proc.
double own_cpu(int pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  unsigned long long ut = 0, st = 0;
  // After the name: state, then fields 4..13, then utime (14) and stime (15).
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) != 2) return 0;
  return static_cast<double>(ut + st) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool run(const std::vector<std::string>& argv) {
  auto c = sys::spawn(argv, {});
  if (!c) {
    std::fprintf(stderr, "%s: %s\n", argv[0].c_str(), c.error.c_str());
    return false;
  }
  (*c)->wait();
  return (*c)->exitCode() == 0;
}

// Reads event lines until one holds `text`; false at the end of output or after the time-out.
bool wait_for(sys::Child& c, std::string& buf, const std::string& text, seconds timeout) {
  auto deadline = steady_clock::now() + timeout;
  for (;;) {
    size_t nl;
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      // Of the log, the decoder's own account of its pictures: how many came late.
      if (line.find("\"event\":\"log\"") == std::string::npos || line.find("decode on air") != std::string::npos)
        std::printf("  engine: %s\n", line.c_str());
      if (line.find(text) != std::string::npos) return true;
    }
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{c.stdoutFd(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char tmp[4096];
    ssize_t n = read(c.stdoutFd(), tmp, sizeof tmp);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  sys::ignoreSigpipe();
  int secs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::filesystem::path dir = argc > 2 ? std::filesystem::path(argv[2])
                                       : std::filesystem::temp_directory_path() / ("tv-bench-sources-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string ffmpeg = sys::findProgram("ffmpeg");
  if (ffmpeg.empty()) {
    std::fprintf(stderr, "ffmpeg is not installed\n");
    return 1;
  }
  std::string file = (dir / ("1080p30-" + std::to_string(secs) + "s.mp4")).string();
  if (!std::filesystem::exists(file)) {
    std::printf("making %s\n", file.c_str());
    if (!run({ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
              std::to_string(secs), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-colorspace",
              "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", "-c:a", "aac",
              file})) {
      std::fprintf(stderr, "could not make the test file\n");
      return 1;
    }
  }

  auto plain = [&](double& wall, bool paced = false) {
    double b = bench::childrenCpuSeconds();
    auto w0 = steady_clock::now();
    std::vector<std::string> argv{ffmpeg, "-hide_banner", "-loglevel", "error", "-i", file, "-f", "null", "-"};
    if (paced) argv.insert(argv.begin() + 4, "-re");  // before "-i"
    if (!run(argv)) return -1.0;
    wall = duration<double>(steady_clock::now() - w0).count();
    return bench::childrenCpuSeconds() - b;
  };
  // The engine reading the file as a source, in real time, until the source ends: once decoding inside
  // the engine, once through its ffmpeg child.
  struct EngineRun {
    double cpu = 0, self = 0, wall = 0;
  };
  auto engine_run = [&](bool inside, EngineRun& out) -> bool {
    double before = bench::childrenCpuSeconds();
    auto wall0 = steady_clock::now();
    sys::SpawnOptions o;
    o.in = sys::Stdio::Pipe;
    o.out = sys::Stdio::Pipe;
    o.env = {{"TAVONEL_ENGINE_GPU_DECODE", inside ? "1" : "0"}};
    auto e = sys::spawn({sys::exeFolder() + "/tavonel-engine", "--width", "1920", "--height", "1080", "--shm",
                         "tvn-bench-src-" + std::to_string(getpid()) + (inside ? "-in" : "-ch")},
                        o);
    if (!e) {
      std::fprintf(stderr, "tavonel-engine: %s\n", e.error.c_str());
      return false;
    }
    std::string buf;
    if (!wait_for(**e, buf, "\"event\":\"ready\"", seconds(10))) return false;
    std::string cmd = "{\"cmd\":\"source_open\",\"id\":\"bench\",\"ffmpeg\":\"" + ffmpeg +
                      "\",\"input\":[\"-re\",\"-i\",\"file:" + file +
                      "\"],\"max_width\":1920,\"max_height\":1080,\"audio\":true}\n";
    sys::writeAll((*e)->stdinFd(), cmd.data(), cmd.size());
    bool ended = wait_for(**e, buf, "\"event\":\"source_ended\"", seconds(secs + 60));
    out.self = own_cpu((*e)->pid());
    std::string quit = "{\"cmd\":\"quit\"}\n";
    sys::writeAll((*e)->stdinFd(), quit.data(), quit.size());
    (*e)->wait();
    if (!ended) {
      std::fprintf(stderr, "the source did not end\n");
      return false;
    }
    out.cpu = bench::childrenCpuSeconds() - before;
    out.wall = duration<double>(steady_clock::now() - wall0).count();
    return true;
  };

  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  double plain_wall = 0, paced_wall = 0;
  std::vector<double> inside_plain, inside_paced, child_plain, inside_cpu, child_cpu, child_self, plain_cpu, paced_cpu;
  for (int r = 0; r < rounds; ++r) {
    double p = 0, q = 0;
    EngineRun inside, child;
    // Forward, then backward: a peer that always ran first would always see the start of a load change.
    bool ok = true;
    const auto step = [&](int which) {
      if (!ok) return;
      switch (which) {
        case 0: ok = (p = plain(plain_wall)) >= 0; break;
        case 1: ok = (q = plain(paced_wall, true)) >= 0; break;
        case 2: ok = engine_run(true, inside); break;
        case 3: ok = engine_run(false, child); break;
      }
    };
    for (int i = 0; i < 4; ++i) step(r % 2 ? 3 - i : i);
    if (!ok) return 1;
    std::printf("round %d of %d (load %.1f): inside the engine %.2f s, through its ffmpeg child %.2f s, plain decode "
                "%.2f s, paced decode %.2f s of CPU; inside / plain %.2f, inside / paced %.2f, child / plain %.2f\n",
                r + 1, rounds, bench::loadAverage(), inside.cpu, child.cpu, p, q, inside.cpu / p, inside.cpu / q,
                child.cpu / p);
    std::fflush(stdout);
    inside_plain.push_back(inside.cpu / p);
    inside_paced.push_back(inside.cpu / q);
    child_plain.push_back(child.cpu / p);
    inside_cpu.push_back(inside.cpu);
    child_cpu.push_back(child.cpu);
    child_self.push_back(child.self);
    plain_cpu.push_back(p);
    paced_cpu.push_back(q);
  }

  // For the record: the source's own ffmpeg command line with its pictures and sound thrown away, which
  // is what the child costs whoever reads it.
  double child_alone = 0;
  {
    double b = bench::childrenCpuSeconds();
    std::vector<std::string> argv{ffmpeg,       "-hide_banner", "-loglevel", "error", "-nostdin", "-i", "file:" + file,
                                  "-map",       "0:v:0",        "-an",       "-vf",
                                  "scale=w='min(1920,iw)':h='min(1080,ih)':force_original_aspect_ratio=decrease:"
                                  "force_divisible_by=2:out_color_matrix=bt709:out_range=tv,format=nv12",
                                  "-f",         "rawvideo",     "-y",        "/dev/null", "-map", "0:a:0", "-vn", "-f",
                                  "f32le",      "-ar",          "48000",     "-ac",       "2",    "-y",    "/dev/null"};
    if (!run(argv)) return 1;
    child_alone = bench::childrenCpuSeconds() - b;
  }

  const auto figure = [](const std::vector<double>& v, const char* unit) {
    const bench::Spread m = bench::spread(v);
    char t[96];
    std::snprintf(t, sizeof t, "%.2f%s (%.2f to %.2f)", m.median, unit, m.low, m.high);
    return std::string(t);
  };
  std::printf("medians of %d rounds (lowest to highest):\n", rounds);
  std::printf("engine source, decoded inside the engine: %s CPU\n", figure(inside_cpu, " s").c_str());
  std::printf("engine source through its ffmpeg child:   %s CPU (engine itself %s)\n", figure(child_cpu, " s").c_str(),
              figure(child_self, " s").c_str());
  std::printf("ffmpeg -i file -f null -:               %s CPU\n", figure(plain_cpu, " s").c_str());
  std::printf("ffmpeg -re -i file -f null - (paced):   %s CPU\n", figure(paced_cpu, " s").c_str());
  const double plain_median = bench::spread(plain_cpu).median;
  std::printf("the source's ffmpeg command alone, output thrown away: %.2f s CPU (%.2f of the plain decode's median)\n",
              child_alone, child_alone / plain_median);
  std::printf("ratio, decoded inside the engine: %s of the plain decode, %s of the paced decode (target 1.0)\n",
              figure(inside_plain, "").c_str(), figure(inside_paced, "").c_str());
  std::printf("ratio, through the ffmpeg child:  %s of the plain decode\n", figure(child_plain, "").c_str());
  if (argc <= 2) std::filesystem::remove_all(dir);
  return 0;
}
