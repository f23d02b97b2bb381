// Program sent to the network at 1080p60 UYVY: each frame is copied out of a shared section (as the
// frame loop copies the engine's NDI section), handed to an NdiSender, and carried by the project's
// own runtime to a receiver process. Prints the sending side's CPU as a share of one core, next to
// what ffmpeg spends copying the same frames as rawvideo. Target: under 10 % of one core.
//
//   tavonel-bench-ndi-send [seconds]   (default 10)
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/ndi/ndi_receiver.h"
#include "app/platform/ndi/ndi_sender.h"
#include "bench_cpu.h"
#include "sys/lines.h"
#include "sys/process.h"

using namespace tavonel::platform;

namespace {

constexpr int kW = 1920, kH = 1080, kFps = 60;
constexpr size_t kBytes = static_cast<size_t>(kW) * kH * 2;

std::vector<uint8_t> movingUyvy(int n) {
  std::vector<uint8_t> f(kBytes);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; x += 2) {
      uint8_t* p = &f[(static_cast<size_t>(y) * kW + x) * 2];
      p[0] = static_cast<uint8_t>(x / 8 + n);
      p[1] = p[3] = static_cast<uint8_t>(16 + (y + n * 4) % 220);
      p[2] = static_cast<uint8_t>(y / 5);
    }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string bin = sys::exeFolder();
  char dir[] = "/tmp/tavonel-ndi-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("TAVONEL_NDI_STANDIN_DIR", dir, 1);
  NdiLookup lookup = processNdiLookup();
  lookup.env = [&bin](const char* name) {
    return std::string(name) == "NDI_RUNTIME_DIR_V6" ? bin + "/ndi-runtime" : std::string();
  };
  static const NdiSendRuntime rt = loadNdiSendRuntime(lookup);
  if (!rt.loaded) {
    std::fprintf(stderr, "%s\n", rt.reason.c_str());
    return 1;
  }
  // The section the frames are copied from, two slots as the engine keeps them.
  const size_t sectionBytes = kBytes * 2;
  void* section = mmap(nullptr, sectionBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (section == MAP_FAILED) return 1;
  const std::vector<uint8_t> a = movingUyvy(0), b = movingUyvy(7);
  std::memcpy(section, a.data(), kBytes);
  std::memcpy(static_cast<uint8_t*>(section) + kBytes, b.data(), kBytes);

  NdiSender sender(rt);
  std::string error;
  if (!sender.start("Bench Program", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  sys::SpawnOptions o;
  o.out = sys::Stdio::Pipe;
  auto receiver = sys::spawn({bin + "/tavonel-ndi-receiver", "--source", "Bench Program",
                              "--seconds", std::to_string(seconds + 30)}, o);
  if (!receiver) {
    std::fprintf(stderr, "%s\n", receiver.error.c_str());
    return 1;
  }
  const auto waitStart = std::chrono::steady_clock::now();
  while (sender.connections() < 1) {
    if (std::chrono::steady_clock::now() - waitStart > std::chrono::seconds(20)) {
      std::fprintf(stderr, "the receiver never connected\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // The sending side: the frame loop's copy out of the section at 60 frames a second, handed to the
  // sender without another copy (the frame loop's own way), the sender thread and the runtime's writers,
  // all in this process.
  std::vector<uint8_t> copy(kBytes);
  const double cpu0 = bench::cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto period = std::chrono::microseconds(1000000 / kFps);
  int64_t frames = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    copy.resize(kBytes);
    std::memcpy(copy.data(), static_cast<uint8_t*>(section) + (frames % 2) * kBytes, kBytes);
    sender.queueVideo(copy, kW, kH, true, kFps, 1);
    ++frames;
    std::this_thread::sleep_until(start + period * frames);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double sendCpu = bench::cpuSeconds() - cpu0;
  sender.stop();
  (*receiver)->kill();

  // ffmpeg copying the same frames as rawvideo, as fast as it can: its CPU per frame, scaled to 60.
  const std::string ffmpeg = sys::findProgram("ffmpeg");
  double ffShare = -1;
  if (!ffmpeg.empty()) {
    sys::SpawnOptions fo;
    fo.in = sys::Stdio::Pipe;
    fo.err = sys::Stdio::Null;
    auto ff = sys::spawn({ffmpeg, "-hide_banner", "-f", "rawvideo", "-pixel_format", "uyvy422", "-video_size",
                          "1920x1080", "-framerate", "60", "-i", "pipe:0", "-f", "rawvideo", "-y", "/dev/null"},
                         fo);
    if (ff) {
      const int count = 300;
      const double before = bench::childrenCpuSeconds();
      for (int i = 0; i < count; ++i)
        if (!sys::writeAll((*ff)->stdinFd(), static_cast<uint8_t*>(section) + (i % 2) * kBytes, kBytes)) break;
      (*ff)->closeStdin();
      (*ff)->wait();
      ffShare = (bench::childrenCpuSeconds() - before) / (count / static_cast<double>(kFps));
    }
  }
  std::printf("frames sent: %lld in %.1f s (%.1f fps)\n", static_cast<long long>(frames), wall, frames / wall);
  std::printf("sending side CPU: %.1f %% of one core (target under 10 %%)\n", 100.0 * sendCpu / wall);
  if (ffShare >= 0) std::printf("ffmpeg rawvideo copy of the same frames: %.1f %% of one core\n", 100.0 * ffShare);
  munmap(section, sectionBytes);
  rmdir(dir);
  return 0;
}
