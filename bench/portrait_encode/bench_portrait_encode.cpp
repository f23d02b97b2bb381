// Whether the portrait recording keeps 30 fps: the real engine at 1920x1080, 30 fps, with a moving test
// picture on Program and the default portrait framing, records the portrait picture at 1080x1920 through
// its portrait pass and shared encode (libx264, preset veryfast, as the shared encoder opens it) for a
// while; then ffmpeg alone encodes, piped in raw as the engine's source comes, with the encoder opened the
// same way, as fast as it can: a 1080x1920 test picture, the pictures the engine recorded, and the
// engine's 1920x1080 source cut and scaled to the portrait as the default framing does. Prints the frames
// each made per second of wall time and their CPU seconds. The target is the portrait recording
// keeping 30 fps on 2 cores (run it under `taskset -c 0,1`).
//
//   bench_portrait_encode [seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/models/portrait/picture.h"
#include "app/services/recording/program_recorder.h"
#include "app/services/recording/requests.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "bench_cpu.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using nlohmann::json;

namespace {

double processCpu(int pid) {
  std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(st, line)) return 0;
  unsigned long utime = 0, stime = 0;
  std::sscanf(line.c_str() + line.rfind(')') + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string output(std::vector<std::string> argv) {
  sys::SpawnOptions o;
  o.out = sys::Stdio::Pipe;
  auto c = sys::spawn(argv, o);
  if (!c) return {};
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read((*c)->stdoutFd(), buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  (*c)->wait();
  return text;
}

long frames(const std::string& file) {
  return std::atol(output({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                           "stream=nb_read_packets", "-of", "csv=p=0", file})
                       .c_str());
}

// The video stream's own length in seconds: pictures over it say whether the rate held once the
// recording ran, whatever its start took.
double streamSeconds(const std::string& file) {
  return std::atof(output({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                           "csv=p=0", file})
                       .c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  const fs::path dir = fs::temp_directory_path() / ("tv-bench-portrait-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const json settings = {{"record", {{"folder", dir.string()}}},
                         {"portrait", {{"enabled", true}, {"record", true}, {"bitrate", 6000}}}};
  const auto t0 = steady_clock::now();
  auto now = [&] { return duration<double>(steady_clock::now() - t0).count(); };

  tavonel::EngineClient engine;
  tavonel::recording::ProgramRecorder rec{"precord"};
  auto pump = [&] {
    engine.poll();
    rec.setClock(now());
    for (const auto& e : engine.takeOutputEvents()) rec.onEngineEvent(e);
    rec.takeResults();
  };
  if (!engine.start(sys::exeFolder() + "/tavonel-engine", 1920, 1080)) return std::puts("engine did not start"), 1;
  while (!engine.isReady() && now() < 60) pump(), std::this_thread::sleep_for(milliseconds(5));
  if (!engine.isReady()) return std::puts("engine not ready"), 1;
  engine.send(tavonel::cmdSwitcherStart(30, 1));
  tavonel::SourceOpen src;
  src.id = "bench";
  src.ffmpeg = "ffmpeg";
  src.input = {"-re", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30"};
  src.maxWidth = 1920;
  src.maxHeight = 1080;
  engine.send(tavonel::cmdSourceOpen(src));
  engine.send(tavonel::cmdSwitcherProgram("bench"));
  const tavonel::portrait::PortraitFraming framing;
  engine.send(tavonel::cmdPortraitSet(tavonel::portrait::buildPortraitParts(1920, 1080, 1080, 1920, framing)));
  auto runFor = [&](double s) {
    const double end = now() + s;
    while (now() < end) pump(), std::this_thread::sleep_for(milliseconds(5));
  };
  runFor(3);

  tavonel::recording::RecordingRequests requests{settings, "ffmpeg", nullptr, dir.string(), 30, 1};
  tavonel::recording::RecordingSpec spec = requests.portraitRecordingSpec();
  spec.profileFolder = dir.string();
  const int enginePid = engine.processId();
  const double e0 = processCpu(enginePid);
  const double started = now();
  if (const std::string e = rec.start(spec, [&](const json& c) { engine.send(c); }); !e.empty())
    return std::printf("portrait recording did not start: %s\n", e.c_str()), 1;
  runFor(seconds);
  const double engineCpu = processCpu(enginePid) - e0;
  const std::string file = rec.currentFile();
  rec.stop([&](const json& c) { engine.send(c); });
  const double stopped = now();
  while (rec.isActive() && now() < stopped + 120) pump(), std::this_thread::sleep_for(milliseconds(5));
  rec.waitForJoins();
  engine.stop();
  const long made = frames(file);
  const double held = streamSeconds(file);
  const double wall = stopped - started;

  // ffmpeg alone, as fast as it goes, with the encoder opened as the shared encode opens it (libx264
  // veryfast with no B-frames, constant bit rate, fixed 2-second groups, the short look-ahead; ffmpeg's
  // own defaults cost it about a third more a frame) and its pictures coming as the engine's do: raw NV12
  // through a pipe from a second ffmpeg that makes them, whose work is not counted (the engine's source
  // ffmpeg is not counted either). Only the encoding ffmpeg is waited for before the children's CPU is
  // read. Three times: on a test picture made at the portrait size, on the very pictures the engine
  // recorded, decoded, and on the engine's whole job from its source. What a picture costs libx264 at a
  // constant bit rate depends on the picture, so only the second encodes what the engine encoded, and only
  // the third also does the cut and the scaling the engine does.
  struct Alone {
    long frames = 0;
    double wall = 0, cpu = 0;
  };
  // `size` is the maker's picture size; `framing` the filters the encoding ffmpeg puts it through first.
  auto encodeAlone = [&](std::vector<std::string> maker, const std::string& name, const std::string& size = "1080x1920",
                         const std::string& framing = "") -> std::optional<Alone> {
    const fs::path out = dir / name;
    sys::SpawnOptions g;
    g.out = sys::Stdio::Pipe;
    maker.insert(maker.begin(), {"ffmpeg", "-v", "error"});
    for (const char* a : {"-f", "rawvideo", "-pix_fmt", "nv12", "pipe:1"}) maker.emplace_back(a);
    auto gen = sys::spawn(maker, g);
    if (!gen) return std::nullopt;
    const double k0 = bench::childrenCpuSeconds();
    const auto a0 = steady_clock::now();
    sys::SpawnOptions o;
    o.fds = {{3, (*gen)->stdoutFd()}};
    std::vector<std::string> encode = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "nv12", "-s", size,
                                       "-r", "30", "-i", "pipe:3"};
    if (!framing.empty()) encode.insert(encode.end(), {"-vf", framing});
    encode.insert(encode.end(), {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "6000k", "-maxrate", "6000k",
                                 "-bufsize", "6000k", "-g", "60", "-keyint_min", "60", "-bf", "0", "-x264-params",
                                 "scenecut=0:repeat-headers=1:nal-hrd=cbr:rc-lookahead=10", "-pix_fmt", "nv12",
                                 out.string()});
    auto c = sys::spawn(encode, o);
    (*gen)->closeStdout();  // the encoder's copy is the pipe's only reader: the maker stops if it goes
    if (!c) return std::nullopt;
    (*c)->wait();
    Alone r;
    r.wall = duration<double>(steady_clock::now() - a0).count();
    r.cpu = bench::childrenCpuSeconds() - k0;
    (*gen)->wait();
    r.frames = frames(out.string());
    return r;
  };
  const std::string secs = std::to_string(seconds);
  const auto made_here = encodeAlone({"-f", "lavfi", "-i", "testsrc2=size=1080x1920:rate=30", "-t", secs}, "alone.mp4");
  const auto same = encodeAlone({"-i", file}, "same.mp4");
  // The whole job as the engine does it: the engine's 1920x1080 source picture, the default framing's
  // centre cut of the portrait's shape scaled up bilinearly to 1080x1920, then the encode.
  const auto job = encodeAlone({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", secs}, "job.mp4",
                               "1920x1080", "crop=608:1080,scale=1080:1920:flags=bilinear");
  if (!made_here || !same || !job) return std::puts("ffmpeg did not start"), 1;

  std::printf("portrait 1080x1920 at 30 fps for %.0f s (%u cores online)\n", seconds,
              static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
  const double rate = held > 0 ? made / held : 0.0;
  std::printf("portrait recording: %ld frames, %.1f fps of wall time, %.2f fps over the %.2f s the file holds, "
              "engine %.2f s CPU, %.1f ms a frame (%s)\n",
              made, wall > 0 ? made / wall : 0.0, rate, held, engineCpu, made > 0 ? engineCpu / made * 1e3 : 0.0,
              rate >= 29.5 ? "keeps 30 fps" : "BELOW 30 fps");
  auto line = [&](const char* what, const Alone& a) {
    std::printf("%s %ld frames in %.1f s, %.1f fps, %.2f s CPU, %.1f ms a frame\n", what, a.frames, a.wall,
                a.wall > 0 ? a.frames / a.wall : 0.0, a.cpu, a.frames > 0 ? a.cpu / a.frames * 1e3 : 0.0);
  };
  line("ffmpeg alone, a test picture made at 1080x1920:    ", *made_here);
  line("ffmpeg alone, the engine's own recorded pictures:  ", *same);
  line("ffmpeg alone, cutting and scaling the 1080p source:", *job);
  auto over = [&](const Alone& a) { return a.frames > 0 ? (engineCpu / made) / (a.cpu / a.frames) : 0.0; };
  if (made > 0)
    std::printf("engine's cost a frame over ffmpeg's (target at most 1.1): %.2f on the same pictures, %.2f on the "
                "made test picture, %.2f doing the same cut and scale\n",
                over(*same), over(*made_here), over(*job));
  fs::remove_all(dir);
  return 0;
}
