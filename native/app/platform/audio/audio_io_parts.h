#pragma once
// What the mixer's files share: AudioIo's state and the steps of its cycle. The cycle and the public
// calls are in audio_io.cpp, the audio thread on the playback device in audio_io_device.cpp, the
// engine's lanes in audio_io_lanes.cpp, every other source and a source's way into the mix in
// audio_io_sources.cpp, and the master, the buses and the feeds out of the mix in audio_io_outputs.cpp.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/audio/audio_io.h"
#include "app/platform/audio/channel_fx.h"
#include "app/platform/audio/device_capture.h"
#include "app/platform/audio/extra_output.h"
#include "app/platform/audio/plugin_ring.h"
#include "sys/clock.h"
#include "sys/section.h"

namespace tavonel::platform {

inline int64_t msOf(sys::Instant t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); }

struct Peaks {
  float l = 0, r = 0;
  void see(float a, float b) {
    l = std::max(l, std::fabs(a));
    r = std::max(r, std::fabs(b));
  }
};

// "sound" environment switch: on when set and its first character is "1" (at most 4 characters).
inline bool soundLogOn() {
  const char* v = std::getenv("TAVONEL_SOUND_LOG");
  return v && std::strlen(v) <= 4 && v[0] == '1';
}

struct AudioIo::Impl {
  sys::Clock& clock;

  // Settings, under mu.
  mutable std::mutex mu;
  std::string wantedAudioOut;
  bool reopenAudioOut = false;
  std::string wantedEngine;
  int32_t engineRate = 48000, engineChannels = 2, engineCapacity = 96000;
  bool reopenEngine = false;
  std::map<std::string, float> gains;
  std::map<std::string, ChannelFxSettings> fx;
  std::map<std::string, DelayedCopy> delayedCopies;
  float master = 1;
  bool monitor = true;
  std::map<std::string, uint32_t> masks;
  std::array<float, 4> busGains{0, 0, 0, 0};
  int32_t programBus = -1;
  std::string programOut;
  std::vector<CaptureChannel> captures;
  std::map<std::string, std::vector<PluginSlotRef>> chains;
  std::map<std::string, uint32_t> pluginLag;
  std::map<std::string, std::string> captureFailures;
  std::map<std::string, int64_t> stamps;  // key -> expiry, ms
  std::array<std::string, 3> tapTargets;
  std::vector<std::string> sourceTapKeys, mixMinusKeys;
  std::string deviceStatus = "starting";

  // Meters, under meterMu.
  mutable std::mutex meterMu;
  std::map<std::string, Peaks> post, pre;
  std::map<std::string, float> reductions;
  std::map<std::string, int32_t> states;
  std::array<Peaks, 4> busPeaks{};
  Peaks masterPeaks;
  std::vector<std::string> breakLog;
  std::vector<LaneState> lanesCopy;
  bool hasExtra = false;

  // Pushed sound, under pushMu.
  struct Pushed {
    std::vector<float> samples;
    int64_t lastPush = 0;
    bool primed = false;
    // Sound arrives in bursts (the renderer's are 512 frames): once a source has run dry its cushion
    // grows by its largest burst, or every burst would end in a gap.
    bool ranDry = false;
    size_t burst = 0;  // frames
    // Its reading speed: a page's sound comes on the browser's clock, and a late burst would otherwise
    // leave it that much later behind its pictures for the rest of the show.
    LaneState hold;
  };
  std::mutex pushMu;
  std::map<std::string, Pushed> pushed;

  // Feeds, each under its own lock.
  std::mutex tapMu, decklinkMu, sourceTapMu, mixMinusMu;
  std::array<std::vector<float>, 3> taps;
  std::atomic<bool> decklinkOn{false};
  std::atomic<int32_t> decklinkPair{-1};
  std::vector<float> decklink;
  std::map<std::string, std::vector<float>> sourceTaps, mixMinus;

  // The audio thread's own.
  std::shared_ptr<sys::Section> audioOut;
  std::string audioOutName;
  std::vector<LaneState> lanes;
  std::shared_ptr<sys::Section> engine;
  uint64_t ringOffset = 0;
  uint32_t ringChannels = 2, ringCapacity = 0;
  std::map<std::string, float> previousGain;
  std::map<std::string, std::unique_ptr<ChannelFxProcessor>> processors;
  // Each delayed copy's sound still to be heard, oldest first (interleaved stereo), and whether its
  // source gave a block this cycle.
  struct CopyLine {
    DelayedCopy copy;
    std::deque<float> held;
    bool fed = false;
  };
  std::map<std::string, CopyLine> copyLines;
  std::map<std::string, std::unique_ptr<DeviceCapture>> deviceCaptures;
  std::map<std::string, bool> primed;
  std::unique_ptr<ExtraSoundOutput> extra;
  std::map<std::string, std::unique_ptr<PluginRingPort>> ports;
  float previousMaster = 1, previousMonitor = 1;
  std::map<std::string, uint32_t> breakCounts;
  uint64_t queueSum = 0, queueSamples = 0;
  uint32_t queueMax = 0;
  int64_t lastSummary = -1;
  uint32_t deviceLatencyMs = 0;
  bool soundLog = false;

  // This cycle's copies and blocks.
  struct Cycle {
    uint32_t n = 0;
    std::map<std::string, float> gains;
    std::map<std::string, ChannelFxSettings> fx;
    std::map<std::string, DelayedCopy> copies;
    std::map<std::string, uint32_t> masks;
    std::array<float, 4> busGains{};
    int32_t programBus = -1;
    std::map<std::string, std::vector<PluginSlotRef>> chains;
    std::map<std::string, int64_t> stamps;
    std::array<std::string, 3> tapTargets;
    std::array<std::vector<float>, 3> tapBlocks;
    std::array<bool, 3> tapMarked{};
    std::map<std::string, std::vector<float>> sourceTapBlocks, mixMinusBlocks;
    std::map<std::string, uint32_t> lag;
    std::map<std::string, Peaks> post, pre;
    std::map<std::string, float> reductions;
    std::map<std::string, int32_t> states;
    std::vector<float> master;
    std::array<std::vector<float>, 4> buses;
    std::vector<float> block;
  } c;

  std::atomic<bool> stop{false};
  std::thread thread;

  explicit Impl(sys::Clock& clk) : clock(clk) {}

  ~Impl() {
    ports.clear();
    extra.reset();
    deviceCaptures.clear();
  }

  // What a cycle reads of the settings, copied under mu at its start so the rest of the cycle runs
  // without holding it.
  struct CycleSettings {
    bool reopenOut = false, reopenEngine = false, monitorOn = true;
    float masterGain = 1;
    std::string extraName;
    std::vector<CaptureChannel> wanted;
    std::vector<std::string> tapKeys, minusKeys;
  };

  // The cycle's start (audio_io.cpp).
  void takeSettings(CycleSettings& s);
  void startCycle(uint32_t n, const CycleSettings& s);

  // The engine's lanes and the breaks they log (audio_io_lanes.cpp).
  void logOnce(const std::string& key, const std::string& message);
  void summary();
  void openAudioOut();
  void readLanes();
  // Decides the next window's reading speed from the queue `q` left after each cycle's block, to hold
  // `held` frames; returns the frames to skip when the level is past all reading away.
  uint32_t holdLevel(LaneState& st, uint32_t q, bool audible, uint32_t held);
  // Reads up to `n` frames of a queue at its lane's speed into `out`, `frame(i)` being the stereo frame
  // i frames past the read position; the frames read past go to `advanced` and come off `q`. Stops when
  // the queue runs out and returns the frames written.
  template <class Frame>
  static uint32_t readAtSpeed(LaneState& st, uint32_t& q, uint32_t n, Frame frame, float* out, Peaks& pre,
                              uint32_t& advanced) {
    uint32_t got = 0;
    for (; got < n && q > 0; ++got) {
      const float* a = frame(advanced);
      float l = a[0], r = a[1];
      if (st.fraction > 0 && q > 1) {
        const float* b = frame(advanced + 1);
        l += (b[0] - l) * static_cast<float>(st.fraction);
        r += (b[1] - r) * static_cast<float>(st.fraction);
      }
      pre.see(l, r);
      out[got * 2] = l;
      out[got * 2 + 1] = r;
      const double adv = st.rate + st.fraction;
      const auto step = static_cast<uint32_t>(std::floor(adv));
      st.fraction = adv - step;
      const uint32_t take = std::min(step, q);
      advanced += take;
      q -= take;
    }
    return got;
  }

  // Every other source, and a source's block into the mix (audio_io_sources.cpp).
  ChannelFxProcessor* processorFor(const std::string& key);
  void runPluginChain(const std::string& key, float* block);
  void mixSource(const std::string& key, std::vector<float>& b, Peaks pre, ChannelFxProcessor* fx, int32_t state);
  void startCopies();
  void feedCopies(const std::string& source, const std::vector<float>& block);
  void mixCopies();
  void readCaptures(const std::vector<CaptureChannel>& wanted);
  void mixPushed();

  // The engine's section Program goes back to, the master, the buses, the feeds and the meters
  // (audio_io_outputs.cpp).
  void openEngine();
  void writeEngine(const std::vector<float>& program, uint32_t n);
  float masterRamp(float gain, uint32_t i, uint32_t n) const;
  void feedSourceTapsAndMixMinus(uint32_t n, float masterGain);
  Peaks masterStage(std::vector<float>& device, uint32_t n, float masterGain);
  void feedExtraOutput(const std::string& name, const std::vector<float>& device, uint32_t n);
  std::array<Peaks, 4> busStage(uint32_t n);
  void writeFeeds(const std::vector<float>& device, uint32_t n);
  void monitorStage(std::vector<float>& device, uint32_t n, bool on);
  void publishMeters(const Peaks& masterPeak, const std::array<Peaks, 4>& busPeak);

  // The audio thread (audio_io_device.cpp).
  void run(AudioIo& io);
};

}  // namespace tavonel::platform
