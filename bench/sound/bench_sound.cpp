// Sixteen sources' sound, 60 s of it at 48 kHz stereo, in 10 ms steps: the engine's audio out pass
// releases each source's queue into its lane and the mixer reads, queue-controls and mixes all sixteen
// lanes into Program. Printed as CPU per second of sound, beside ffmpeg mixing sixteen tones with amix
// (the same amount of sound) in the same run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_cpu.h"
#include "app/platform/audio/audio_io.h"
#include "audio/audio_out.h"
#include "protocol/sections.h"
#include "sys/process.h"

namespace {

constexpr int kLanes = 16;
constexpr int kSeconds = 60;

}  // namespace

int main() {
  auto section = sys::createSection("tvn-bench-sound-" + std::to_string(getpid()), protocol::kAudioOutBytes);
  if (!section) {
    std::fprintf(stderr, "%s\n", section.error.c_str());
    return 1;
  }
  auto head = protocol::audio_out_head();
  std::memcpy((*section)->data(), &head, sizeof head);
  std::FILE* quiet = std::fopen("/dev/null", "w");
  engine::audio::AudioOut out(*section, engine::audio::AudioOutSettings{}, quiet);
  tavonel::platform::AudioIo mixer(false);
  mixer.setAudioOutSection((*section)->osName());

  std::set<std::string> keys;
  std::vector<engine::audio::QueueRef> queues;
  std::map<std::string, float> gains;
  for (int i = 0; i < kLanes; ++i) {
    auto q = std::make_shared<engine::sources::SourceSound>();
    q->picture_started = true;
    std::string key = "s" + std::to_string(i + 1);
    keys.insert(key);
    queues.emplace_back(key, q);
    gains[key] = 0.5f;
  }
  mixer.setSourceGains(gains, 1.0f);
  std::vector<float> block(480 * 2), master;
  for (size_t i = 0; i < 480; ++i) block[i * 2] = block[i * 2 + 1] = static_cast<float>(0.1 * std::sin(i * 0.06));

  double engineCpu = 0, mixerCpu = 0;
  auto now = std::chrono::steady_clock::now();
  for (int step = 0; step < kSeconds * 100; ++step) {
    for (auto& [key, q] : queues) {
      std::lock_guard lk(q->mu);
      q->append(block.data(), 480);
    }
    double a = bench::cpuSeconds();
    out.pass(keys, queues, now);
    double b = bench::cpuSeconds();
    mixer.mixCycle(480, master);
    double c = bench::cpuSeconds();
    engineCpu += b - a;
    mixerCpu += c - b;
    now += std::chrono::milliseconds(10);
  }
  std::fclose(quiet);

  // ffmpeg: sixteen 48 kHz stereo tones of 60 s mixed by amix, decoded to nothing.
  std::vector<std::string> args{sys::findProgram("ffmpeg"), "-hide_banner", "-loglevel", "error", "-nostdin"};
  std::string graph;
  for (int i = 0; i < kLanes; ++i) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(300 + 50 * i) +
                                                      ":sample_rate=48000:duration=" + std::to_string(kSeconds)});
    graph += "[" + std::to_string(i) + ":a]aformat=channel_layouts=stereo:sample_fmts=fltp[a" + std::to_string(i) + "];";
  }
  for (int i = 0; i < kLanes; ++i) graph += "[a" + std::to_string(i) + "]";
  graph += "amix=inputs=" + std::to_string(kLanes) + "[out]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-f", "null", "-"});
  double before = bench::childrenCpuSeconds();
  auto child = sys::spawn(args, {});
  double ffmpegCpu = -1;
  if (child && (*child)->waitFor(std::chrono::minutes(5))) ffmpegCpu = bench::childrenCpuSeconds() - before;

  const double per = 100.0 / kSeconds;  // percent of one core for a second of sound
  std::printf("16 sound lanes at 48 kHz, %d s of sound (CPU, %% of one core in real time)\n", kSeconds);
  std::printf("  engine audio out pass     %6.3f %%\n", engineCpu * per);
  std::printf("  mixer lane reading + mix  %6.3f %%\n", mixerCpu * per);
  std::printf("  both                      %6.3f %%   (target: under 3 %%)\n", (engineCpu + mixerCpu) * per);
  if (ffmpegCpu >= 0) std::printf("  ffmpeg amix of 16 tones   %6.3f %%   (tone generation included)\n", ffmpegCpu * per);
  else std::printf("  ffmpeg amix: could not run ffmpeg\n");
  return 0;
}
