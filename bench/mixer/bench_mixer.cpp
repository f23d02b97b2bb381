// Sixteen sources of sound, 60 s of it at 48 kHz stereo in 10 ms cycles, each through a 20 ms delay,
// the gate, the EQ with its low cut and three bands, and the compressor, then mixed at their faders
// into the master and two buses, soft-limited, with a listener tap and the pre-fader copies collected.
// Printed as the share of one core per second of sound (and the real-time factor), beside ffmpeg
// running the same effects (adelay, agate, highpass, three equalizers, acompressor) on sixteen tones
// and mixing them with amix, in the same run.
#include <sys/resource.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_cpu.h"
#include "app/platform/audio/audio_io.h"
#include "sys/process.h"

namespace {

constexpr int kChannels = 16;
constexpr int kSeconds = 60;
constexpr uint32_t kBlock = 480;

}  // namespace

int main() {
  using namespace tavonel::platform;
  sys::FakeClock clock;
  AudioIo mixer(false, clock);
  std::map<std::string, float> gains;
  std::map<std::string, ChannelFxSettings> fx;
  std::map<std::string, uint32_t> masks;
  std::vector<std::string> keys;
  ChannelFxSettings all;
  all.delay = 20;
  all.gateOn = true;
  all.eqOn = true;
  all.lowCut = 80, all.low = 3, all.mid = -4, all.midFreq = 2500, all.high = 2;
  all.compOn = true;
  all.makeup = 3;
  for (int i = 0; i < kChannels; ++i) {
    std::string key = "s" + std::to_string(i + 1);
    keys.push_back(key);
    gains[key] = 0.25f;
    fx[key] = all;
    masks[key] = i % 2 ? 1u : 2u;
  }
  mixer.setSourceGains(gains, 1.0f);
  mixer.setChannelFx(fx);
  mixer.setRouting(masks, {1, 1, 0, 0}, -1);
  mixer.setTap("master", 0);
  mixer.setSourceTapKeys({keys[0], keys[1]});

  std::vector<std::vector<float>> tones(kChannels, std::vector<float>(kBlock * 2));
  std::vector<float> out, taken;
  std::map<std::string, std::vector<float>> iso;
  double mixCpu = 0;
  uint64_t frame = 0;
  for (int step = 0; step < kSeconds * 100; ++step, frame += kBlock) {
    for (int c = 0; c < kChannels; ++c) {
      const double hz = 300 + 50 * c;
      for (uint32_t i = 0; i < kBlock; ++i)
        tones[c][i * 2] = tones[c][i * 2 + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * hz * double(frame + i) / 48000));
      mixer.pushSourceSamples(keys[c], tones[c].data(), kBlock);
    }
    const double a = bench::cpuSeconds();
    mixer.mixCycle(kBlock, out);
    mixCpu += bench::cpuSeconds() - a;
    mixer.takeTap(taken, 0);
    mixer.takeSourceTaps(iso);
    clock.advance(std::chrono::milliseconds(10));
  }

  std::vector<std::string> args{sys::findProgram("ffmpeg"), "-hide_banner", "-loglevel", "error", "-nostdin"};
  std::string graph;
  const std::string chain =
      "aformat=channel_layouts=stereo:sample_fmts=fltp,adelay=20|20,agate=threshold=0.00316:attack=2:release=150,"
      "highpass=f=80,equalizer=f=120:t=q:w=1:g=3,equalizer=f=2500:t=q:w=1:g=-4,equalizer=f=8000:t=q:w=1:g=2,"
      "acompressor=threshold=0.126:ratio=3:attack=10:release=200:makeup=1.41,volume=0.25";
  for (int i = 0; i < kChannels; ++i) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(300 + 50 * i) +
                                                      ":sample_rate=48000:duration=" + std::to_string(kSeconds)});
    graph += "[" + std::to_string(i) + ":a]" + chain + "[a" + std::to_string(i) + "];";
  }
  for (int i = 0; i < kChannels; ++i) graph += "[a" + std::to_string(i) + "]";
  graph += "amix=inputs=" + std::to_string(kChannels) + "[out]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-f", "null", "-"});
  const double before = bench::childrenCpuSeconds();
  auto child = sys::spawn(args, {});
  double ffmpegCpu = -1;
  if (child && (*child)->waitFor(std::chrono::minutes(5))) ffmpegCpu = bench::childrenCpuSeconds() - before;

  const double share = mixCpu / kSeconds;  // CPU seconds per second of sound
  std::printf("16 channels, every effect on, 48 kHz, %d s of sound\n", kSeconds);
  std::printf("  mixer (effects, faders, buses, limiter, taps)  %6.3f %% of one core   real-time factor %.4f"
              "   (target: under 5 %%)\n",
              share * 100, share);
  if (ffmpegCpu >= 0)
    std::printf("  ffmpeg, the same effects and amix              %6.3f %% of one core   real-time factor %.4f"
                "   (tone generation included)\n",
                ffmpegCpu / kSeconds * 100, ffmpegCpu / kSeconds);
  else
    std::printf("  ffmpeg: could not run ffmpeg\n");
  return 0;
}
