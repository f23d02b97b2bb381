// What a Program recording costs through the recorder beside ffmpeg encoding the same frames alone.
//
// Run 1 (recorder): the real engine at 1920x1080, 30 fps, with a moving test picture on Program. First
// the engine runs without a recording for the same time, which gives its own cost; then the Program
// recorder records: the engine's output and its ffmpeg encode, and the pipe reader copies the stream into
// the file. The recording's CPU is its ffmpeg, the engine process while recording less the engine process
// without it, and this process (the copy). The ffmpeg that makes the test picture counts in neither run.
// Run 2 (alone): ffmpeg with the same encode and container arguments, fed the same test picture as raw
// NV12 frames at the same pace, with silence for sound, writing its file itself.
// Prints both and the ratio recorder / alone.
//
//   bench_recording [seconds]
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench_cpu.h"
#include "app/services/recording/encode_settings.h"
#include "app/services/recording/program_recorder.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using nlohmann::json;

namespace {

constexpr int W = 1920, H = 1080;
const char* kPicture = "testsrc2=size=1920x1080:rate=30";

double ticks() { return static_cast<double>(sysconf(_SC_CLK_TCK)); }

// User and system seconds of one process.
double processCpu(int pid) {
  std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(st, line)) return 0;
  const size_t close = line.rfind(')');
  unsigned long utime = 0, stime = 0;
  std::sscanf(line.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return static_cast<double>(utime + stime) / ticks();
}

// The engine's ffmpeg child that encodes (not the one that makes the test picture).
int encoderOf(int enginePid) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream st(e.path() / "stat");
    std::string line;
    if (!std::getline(st, line)) continue;
    int ppid = 0;
    std::sscanf(line.c_str() + line.rfind(')') + 2, "%*c %d", &ppid);
    if (ppid != enginePid) continue;
    std::ifstream cmd(e.path() / "cmdline");
    std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    if (args.find(std::string("libx264") + '\0') != std::string::npos) return std::stoi(name);
  }
  return 0;
}

struct Rig {
  tavonel::EngineClient engine;
  tavonel::recording::ProgramRecorder rec{"record"};
  void pump(double t) {
    engine.poll();
    rec.setClock(t);
    for (const auto& e : engine.takeOutputEvents()) rec.onEngineEvent(e);
    rec.takeResults();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  const fs::path dir = fs::temp_directory_path() / ("tv-bench-rec-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const json settings = {{"record", {{"folder", dir.string()}}}};
  const auto t0 = steady_clock::now();
  auto now = [&] { return duration<double>(steady_clock::now() - t0).count(); };

  // Run 1: the recorder.
  Rig rig;
  if (!rig.engine.start(sys::exeFolder() + "/tavonel-engine", W, H)) return std::puts("engine did not start"), 1;
  while (!rig.engine.isReady() && now() < 60) rig.pump(now()), std::this_thread::sleep_for(milliseconds(5));
  if (!rig.engine.isReady()) return std::puts("engine not ready"), 1;
  rig.engine.send(tavonel::cmdSwitcherStart(30, 1));
  tavonel::SourceOpen src;
  src.id = "bench";
  src.ffmpeg = "ffmpeg";
  src.input = {"-re", "-f", "lavfi", "-i", kPicture};
  src.maxWidth = W;
  src.maxHeight = H;
  rig.engine.send(tavonel::cmdSourceOpen(src));
  rig.engine.send(tavonel::cmdSwitcherProgram("bench"));
  auto runFor = [&](double s) {
    const double end = now() + s;
    while (now() < end) rig.pump(now()), std::this_thread::sleep_for(milliseconds(5));
  };
  runFor(3);
  const int enginePid = rig.engine.processId();
  double e0 = processCpu(enginePid);
  runFor(seconds);
  const double idle = processCpu(enginePid) - e0;

  tavonel::recording::RecordingSpec spec;
  spec.ffmpeg = "ffmpeg";
  spec.profileFolder = dir.string();
  spec.settings = settings;
  const double s0 = bench::cpuSeconds();
  e0 = processCpu(enginePid);
  if (const std::string e = rig.rec.start(spec, [&](const json& c) { rig.engine.send(c); }); !e.empty())
    return std::printf("recording did not start: %s\n", e.c_str()), 1;
  runFor(seconds);
  const double engineRecording = processCpu(enginePid) - e0;
  const double encoder = processCpu(encoderOf(enginePid));
  const std::string file = rig.rec.currentFile();
  rig.rec.stop([&](const json& c) { rig.engine.send(c); });
  while (rig.rec.isActive() && now() < 600) rig.pump(now()), std::this_thread::sleep_for(milliseconds(5));
  const double copy = bench::cpuSeconds() - s0;
  rig.rec.waitForJoins();
  rig.engine.stop();
  const double recorderCpu = engineRecording - idle + encoder + copy;
  std::fprintf(stderr, "recorder run done\n");

  // Run 2: ffmpeg alone on the same picture, as raw NV12 at 30 fps.
  std::vector<char> frames;
  {
    const fs::path raw = dir / "frames.nv12";
    sys::SpawnOptions o;
    auto c = sys::spawn({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", kPicture, "-frames:v", "30", "-pix_fmt",
                         "nv12", "-f", "rawvideo", raw.string()}, o);
    if (c) (*c)->wait();
    std::ifstream in(raw, std::ios::binary);
    frames.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(raw);
  }
  const size_t frameBytes = static_cast<size_t>(W) * H * 3 / 2;
  if (frames.size() < frameBytes) return std::puts("no frames"), 1;
  const tavonel::recording::EncodeArgs args = tavonel::recording::buildEncodeArgs(settings, 30, 1, "");
  std::vector<std::string> cmd{"ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                                "nv12", "-s", "1920x1080", "-framerate", "30/1", "-i", "pipe:0", "-f", "lavfi", "-i",
                                "anullsrc=r=48000:cl=stereo", "-map", "0:v:0", "-map", "1:a:0"};
  cmd.insert(cmd.end(), args.encode.begin(), args.encode.end());
  cmd.insert(cmd.end(), args.output.begin(), args.output.end() - 1);
  cmd.insert(cmd.end() - 0, {"-shortest"});
  cmd.push_back((dir / "alone.mkv").string());
  const double k0 = bench::childrenCpuSeconds();
  sys::SpawnOptions o;
  o.in = sys::Stdio::Pipe;
  auto alone = sys::spawn(cmd, o);
  if (!alone) return std::puts("ffmpeg did not start"), 1;
  const int n = static_cast<int>(seconds * 30);
  const size_t loop = frames.size() / frameBytes;
  const auto start = steady_clock::now();
  for (int i = 0; i < n; ++i) {
    std::this_thread::sleep_until(start + microseconds(static_cast<long long>(i) * 1000000 / 30));
    const char* p = frames.data() + (static_cast<size_t>(i) % loop) * frameBytes;
    size_t left = frameBytes;
    while (left > 0) {
      ssize_t w = ::write((*alone)->stdinFd(), p, left);
      if (w <= 0) break;
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
  (*alone)->closeStdin();
  (*alone)->wait();
  const double aloneCpu = bench::childrenCpuSeconds() - k0;

  std::printf("1080p30 recording, %.0f s, encoder %s\n", seconds, args.encoder.c_str());
  std::printf("recorder:     %.2f s CPU (its ffmpeg %.2f s, engine %.2f s less %.2f s without the recording, copy %.2f s); "
              "file %.1f MB\n",
              recorderCpu, encoder, engineRecording, idle, copy, static_cast<double>(tavonel::recording::fileSize(file)) / 1e6);
  std::printf("ffmpeg alone: %.2f s CPU; file %.1f MB\n", aloneCpu,
              static_cast<double>(tavonel::recording::fileSize((dir / "alone.mkv").string())) / 1e6);
  std::printf("ratio recorder / ffmpeg alone: %.2f\n", aloneCpu > 0 ? recorderCpu / aloneCpu : 0.0);
  fs::remove_all(dir);
  return 0;
}
