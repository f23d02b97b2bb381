#include "app/platform/audio/audio_io.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

#include "app/platform/audio/device_capture.h"
#include "app/platform/audio/extra_output.h"
#include "app/shell/log.h"
#include "protocol/sections.h"
#include "sys/priority.h"
#include "sys/sound.h"

namespace tavonel::platform {

namespace {

using namespace std::chrono_literals;

// Hands the caller what the sound thread collected under `mu` and leaves it the caller's container,
// emptied, to fill again.
template <class T>
void takeCollected(std::mutex& mu, T& collected, T& out) {
  out.clear();
  std::lock_guard lk(mu);
  out.swap(collected);
}

// What the mixer holds of a lane: the engine's sound leaves 50 ms ahead of the moment its picture is
// due, so a block read with 50 ms behind it is heard as its picture is shown. A lane starts (and starts
// again after running dry) with that much left after its first block.
constexpr uint32_t kLaneHeld = 2400;         // 50 ms
constexpr uint32_t kLaneSlack = 144;         // 3 ms either side of it before the reading speed changes
constexpr double kLaneMostRateChange = 0.005;
constexpr uint32_t kLongQueue = 24000;       // 500 ms
constexpr uint32_t kLaneSurplus = 14160;     // 295 ms: a level this high is skipped, not read away
constexpr int64_t kWindow = 24000;           // 0.5 s
constexpr size_t kPushKeep = 96000;     // values (1 s of stereo)
constexpr size_t kPushBurstMax = 9600;  // frames: the most a pushed source's cushion grows by (200 ms)
constexpr size_t kDecklinkKeep = 480000, kTapKeep = 384000, kSourceTapKeep = 192000, kMixMinusKeep = 96000;

int64_t msOf(sys::Instant t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); }

void appendLimited(std::vector<float>& to, const float* from, size_t count, size_t limit) {
  to.insert(to.end(), from, from + count);
  if (to.size() > limit) to.erase(to.begin(), to.end() - static_cast<std::ptrdiff_t>(limit));
}

struct Peaks {
  float l = 0, r = 0;
  void see(float a, float b) {
    l = std::max(l, std::fabs(a));
    r = std::max(r, std::fabs(b));
  }
};

// "sound" environment switch: on when set and its first character is "1" (at most 4 characters).
bool soundLogOn() {
  const char* v = std::getenv("TAVONEL_SOUND_LOG");
  return v && std::strlen(v) <= 4 && v[0] == '1';
}

// The speakers' own clock against the system clock: every engine lane's queue control and every output
// of Program's sound hang on it, so how far it runs off is logged, from a first reading against each later
// one at most every 30 s, for as long as the device stays open.
struct DeviceClock {
  sys::Instant lastCheck;
  std::optional<sys::sound::PlayedPosition> reference;
  void check(sys::sound::Stream& device, sys::Instant now) {
    if (now - lastCheck < 30s) return;
    lastCheck = now;
    const auto p = device.played();
    if (!p || device.rate == 0) return;
    if (!reference) {
      if (p->frames > 0) reference = p;
      return;
    }
    if (p->frames <= reference->frames || p->at <= reference->at) return;
    const double d = static_cast<double>(p->frames - reference->frames) / device.rate;
    const double sys = std::chrono::duration<double>(p->at - reference->at).count();
    char line[160];
    std::snprintf(line, sizeof line, "sound clock: the speakers ran %+.1f ppm against the system clock over %.0f s (%+.1f ms)",
                  (d / sys - 1) * 1e6, sys, (d - sys) * 1000);
    logInfo(line);
  }
};

}  // namespace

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

  // Each kind of break of a source is logged once and counted after that, until the next summary.
  void logOnce(const std::string& key, const std::string& message) {
    const std::string kind = message.rfind("skipped", 0) == 0 ? "skipped" : message;
    if (breakCounts[key + " " + kind]++ == 0) {
      logInfo("sound: " + key + " " + message);
      std::lock_guard lk(meterMu);
      breakLog.push_back(key + ": " + message);
    }
  }

  void summary() {
    const int64_t now = msOf(clock.now());
    if (lastSummary < 0) lastSummary = now;
    if (now - lastSummary <= 10000) return;
    if (!breakCounts.empty() || soundLog) {
      std::string line = "sound (heard) in the last 10 s: ";
      if (breakCounts.empty()) line += "no breaks";
      bool first = true;
      for (const auto& [k, count] : breakCounts) {
        line += (first ? "" : "; ") + k + " x" + std::to_string(count);
        first = false;
      }
      const uint64_t avg = queueSamples ? queueSum / queueSamples * 1000 / 48000 : 0;
      line += "; queued " + std::to_string(avg) + " ms on average, " + std::to_string(uint64_t(queueMax) * 1000 / 48000) +
              " ms at most; device " + std::to_string(deviceLatencyMs) + " ms";
      logInfo(line);
    }
    breakCounts.clear();
    queueSum = queueSamples = 0;
    queueMax = 0;
    lastSummary = now;
  }

  void openAudioOut() {
    audioOut.reset();
    lanes.clear();
    audioOutName.clear();
    std::string name;
    {
      std::lock_guard lk(mu);
      name = wantedAudioOut;
      reopenAudioOut = false;
    }
    if (name.empty()) return;
    auto s = sys::openSection(name, sizeof(protocol::AudioOutHead), false);
    if (!s) return;  // the next cycle tries again
    if (std::memcmp((*s)->data(), "TVNA", 4) != 0) {
      std::lock_guard lk(mu);
      reopenAudioOut = true;
      return;
    }
    audioOut = *s;
    lanes.assign((*s)->load32(8), LaneState{});
    audioOutName = name;
  }

  void openEngine() {
    engine.reset();
    std::string name;
    {
      std::lock_guard lk(mu);
      name = wantedEngine;
      reopenEngine = false;
    }
    if (name.empty()) return;
    auto s = sys::openSection(name, sizeof(protocol::EngineHead), true);
    if (!s) {
      std::lock_guard lk(mu);
      reopenEngine = true;
      return;
    }
    auto head = protocol::head_of<protocol::EngineHead>((*s)->data());
    uint64_t end = protocol::engine_audio_ring_offset(head) + uint64_t(head.audio_capacity) * head.audio_channels * 4;
    if (head.audio_channels == 0 || head.audio_channels > 8 || head.audio_capacity == 0 || end > (*s)->size()) return;
    engine = *s;
    ringOffset = protocol::engine_audio_ring_offset(head);
    ringChannels = head.audio_channels;
    ringCapacity = head.audio_capacity;
  }

  // The key's effect processor for this cycle, made or reconfigured from the copied settings; none when
  // the key asks for no effect (and a held one is dropped with its state).
  ChannelFxProcessor* processorFor(const std::string& key) {
    auto s = c.fx.find(key);
    if (s == c.fx.end() || !s->second.isActive()) {
      processors.erase(key);
      return nullptr;
    }
    auto& p = processors[key];
    if (!p) p = std::make_unique<ChannelFxProcessor>(48000);
    if (!(p->settings() == s->second)) p->configure(s->second);
    return p.get();
  }

  void runPluginChain(const std::string& key, float* block) {
    auto chain = c.chains.find(key);
    if (chain == c.chains.end()) return;
    for (const PluginSlotRef& ref : chain->second) {
      auto& port = ports[ref.slot];
      if (!port || port->section() != ref.section) {
        // A slot reopened by a restarted engine: the new section is mapped before the old one goes.
        auto fresh = std::make_unique<PluginRingPort>(ref.section, ref.bytes);
        if (port) port->close();
        port = std::move(fresh);
      }
      if (!port->hasView()) continue;
      port->process(block, c.n);
      if (uint32_t lag = port->takeLag()) c.lag[ref.slot] += lag;
    }
  }

  // The block (after its effects) through its plug-ins and fader into the master, its buses, its taps
  // and its mix-minus feed. `pre` are its peaks before the effects.
  void mixSource(const std::string& key, std::vector<float>& b, Peaks pre, ChannelFxProcessor* fx, int32_t state) {
    const uint32_t n = c.n;
    runPluginChain(key, b.data());
    if (auto t = c.sourceTapBlocks.find(key); t != c.sourceTapBlocks.end()) std::copy(b.begin(), b.end(), t->second.begin());
    std::array<bool, 3> mine{};
    for (int t = 0; t < 3; ++t) {
      if (c.tapTargets[t] != key) continue;
      mine[t] = c.tapMarked[t] = true;
      c.tapBlocks[t].assign(size_t(n) * 2, 0.0f);
    }
    const float from = previousGain.count(key) ? previousGain[key] : 0.0f;
    const float gain = c.gains.count(key) ? c.gains.at(key) : 0.0f;
    uint32_t mask = 0;
    if (auto it = c.masks.find(key); it != c.masks.end()) mask = it->second;
    std::vector<float>* minus = nullptr;
    if (auto mm = c.mixMinusBlocks.find(key); mm != c.mixMinusBlocks.end()) minus = &mm->second;
    Peaks post;
    if (gain > 0 || from > 0) {
      // The targets of this source, gathered once so the frame loop carries no per-frame tests.
      float* adds[6];
      int nAdds = 0;
      adds[nAdds++] = c.master.data();
      if (minus) adds[nAdds++] = minus->data();
      for (int k = 0; k < 4; ++k)
        if (mask & (1u << k)) adds[nAdds++] = c.buses[k].data();
      float* sets[3];
      int nSets = 0;
      for (int t = 0; t < 3; ++t)
        if (mine[t]) sets[nSets++] = c.tapBlocks[t].data();
      for (uint32_t i = 0; i < n; ++i) {
        const float g = from + (gain - from) * static_cast<float>(i + 1) / static_cast<float>(n);
        const float l = b[i * 2] * g, r = b[i * 2 + 1] * g;
        for (int j = 0; j < nAdds; ++j) adds[j][i * 2] += l, adds[j][i * 2 + 1] += r;
        for (int j = 0; j < nSets; ++j) sets[j][i * 2] = l, sets[j][i * 2 + 1] = r;
        post.see(l, r);
      }
    }
    previousGain[key] = gain;
    c.post[key] = post;
    c.pre[key] = pre;
    c.states[key] = state;
    if (fx) c.reductions[key] = -static_cast<float>(fx->gainReduction());
  }

  void readLanes() {
    if (!audioOut) return;
    const uint32_t n = c.n;
    const uint8_t* base = audioOut->data();
    const uint32_t capacity = audioOut->load32(12);
    if (capacity == 0) return;
    const uint64_t stride = uint64_t(capacity) * 8 + 64;
    for (size_t i = 0; i < lanes.size(); ++i) {
      if (64 + (i + 1) * stride > audioOut->size()) break;
      const uint64_t at = 64 + i * stride;
      LaneState& st = lanes[i];
      const uint32_t w = audioOut->load32(at);
      const uint32_t len = std::min<uint32_t>(audioOut->load32(at + 4), 48);
      std::string key(reinterpret_cast<const char*>(base + at + 8), len);
      if (key != st.key || !st.initialised) {
        st = LaneState{};
        st.key = key;
        st.initialised = true;
        st.readPosition = w;
      }
      if (key.empty()) continue;
      if (c.stamps.count(key)) {
        const std::string kept = st.key;
        st = LaneState{};
        st.key = kept;
        st.initialised = true;
        st.readPosition = w;
        continue;
      }
      uint32_t q = w - st.readPosition;
      const float gain = c.gains.count(key) ? c.gains.at(key) : 0.0f;
      const bool audible = gain > 0 || (previousGain.count(key) && previousGain[key] > 0);
      // What is left after this cycle's block when the lane holds what it should.
      const uint32_t start = kLaneHeld + n;
      if (q > capacity || q > kLongQueue) {
        if (audible)
          logOnce(key, "skipped " + std::to_string(uint64_t(q - start) * 1000 / 48000) + " ms (queue too long)");
        st.readPosition = w - start;
        q = start;
        st.wholeWindow = false;
      }
      ChannelFxProcessor* fx = processorFor(key);
      c.block.assign(size_t(n) * 2, 0.0f);
      Peaks pre;
      if (!st.playing && q >= start) {
        // Nothing of it is heard yet: it begins with the sound due now, the rest held as in play, and its
        // level is judged from here.
        st.playing = true;
        st.readPosition = w - start;
        q = start;
        st.rate = 1.0;
        st.fraction = 0;
        st.windowLeft = kWindow;
        st.wholeWindow = true;
        st.seenCount = 0;
      }
      uint32_t got = 0;
      if (st.playing) {
        const float* ring = reinterpret_cast<const float*>(base + at + 64);
        for (uint32_t f = 0; f < n; ++f, ++got) {
          if (q == 0) {
            st.playing = false;
            st.wholeWindow = false;
            if (audible) logOnce(key, "ran dry");
            break;
          }
          const float* a = ring + size_t(st.readPosition % capacity) * 2;
          float l = a[0], r = a[1];
          if (st.fraction > 0 && q > 1) {
            const float* b = ring + size_t((st.readPosition + 1) % capacity) * 2;
            l += (b[0] - l) * static_cast<float>(st.fraction);
            r += (b[1] - r) * static_cast<float>(st.fraction);
          }
          pre.see(l, r);
          c.block[f * 2] = l;
          c.block[f * 2 + 1] = r;
          double adv = st.rate + st.fraction;
          auto step = static_cast<uint32_t>(std::floor(adv));
          st.fraction = adv - step;
          uint32_t take = std::min(step, q);
          st.readPosition += take;
          q -= take;
        }
      }
      feedCopies(key, c.block);
      if (fx) fx->processBlock(c.block.data(), got);  // only the frames read; a dry tail stays silent
      mixSource(key, c.block, pre, fx, st.playing ? 1 : 2);
      if (gain > 0) {
        queueSum += q;
        ++queueSamples;
        queueMax = std::max(queueMax, q);
      }
      if (st.playing) holdLevel(st, q, audible);

    }
  }

  // Every half second of device time the lane's level decides the reading speed for the next: held
  // where it is within the slack, else read faster or slower by as much as takes the level back to what
  // the lane should hold by the next decision, 0.5% at most (5 ms a second), so the sound is moved only
  // as far as it is off. The level is the middle of the queues the window's cycles saw (a late write or a
  // late cycle moves a few of them), less what this window's own speed still takes off after its middle.
  // A window the lane did not play through is not judged.
  void holdLevel(LaneState& st, uint32_t q, bool audible) {
    st.seen[st.seenCount++ % st.seen.size()] = q;
    st.windowLeft -= std::min<int64_t>(c.n, st.windowLeft);
    if (st.windowLeft > 0) return;
    const bool judged = st.wholeWindow;
    const size_t count = std::min<size_t>(st.seenCount, st.seen.size());
    st.windowLeft = kWindow;
    st.wholeWindow = true;
    st.seenCount = 0;
    if (!judged || count == 0) {
      st.rate = 1.0;
      st.fraction = 0;
      return;
    }
    std::array<uint32_t, 128> sorted = st.seen;
    std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.begin() + count);
    st.level = sorted[count / 2];
    const double off = static_cast<double>(st.level) - (st.rate - 1.0) * kWindow / 2 - kLaneHeld;
    if (st.level > kLaneSurplus) {
      const uint32_t skip = q > kLaneHeld ? std::min<uint32_t>(q - kLaneHeld, static_cast<uint32_t>(off)) : 0;
      if (audible) logOnce(st.key, "skipped " + std::to_string(uint64_t(skip) * 1000 / 48000) + " ms (surplus)");
      st.readPosition += skip;
      st.rate = 1.0;
      st.fraction = 0;
    } else if (std::fabs(off) <= kLaneSlack) {
      st.rate = 1.0;
      st.fraction = 0;
    } else {
      st.rate = 1.0 + std::clamp(off / kWindow, -kLaneMostRateChange, kLaneMostRateChange);
    }
  }

  // A copy starts with its delay of silence, then holds its source's blocks as they come: each cycle puts
  // one block in and takes one out, so what comes out is the source's sound exactly that late.
  void startCopies() {
    for (auto it = copyLines.begin(); it != copyLines.end();) {
      auto want = c.copies.find(it->first);
      if (want == c.copies.end() || !(want->second == it->second.copy)) it = copyLines.erase(it);
      else ++it;
    }
    for (const auto& [key, copy] : c.copies) {
      auto [it, fresh] = copyLines.try_emplace(key);
      if (fresh) {
        it->second.copy = copy;
        it->second.held.assign(size_t(copy.frames) * 2, 0.0f);
      }
      it->second.fed = false;
    }
  }

  void feedCopies(const std::string& source, const std::vector<float>& block) {
    for (auto& [key, line] : copyLines) {
      if (line.copy.source != source || line.fed) continue;
      line.held.insert(line.held.end(), block.begin(), block.end());
      line.fed = true;
    }
  }

  void mixCopies() {
    const size_t values = size_t(c.n) * 2;
    for (auto& [key, line] : copyLines) {
      if (!line.fed) line.held.insert(line.held.end(), values, 0.0f);  // its source gave no sound
      c.block.assign(line.held.begin(), line.held.begin() + static_cast<std::ptrdiff_t>(values));
      line.held.erase(line.held.begin(), line.held.begin() + static_cast<std::ptrdiff_t>(values));
      Peaks pre;
      for (size_t i = 0; i + 1 < values; i += 2) pre.see(c.block[i], c.block[i + 1]);
      ChannelFxProcessor* fx = processorFor(key);
      if (fx) fx->processBlock(c.block.data(), c.n);
      mixSource(key, c.block, pre, fx, 1);
    }
  }

  void readCaptures(const std::vector<CaptureChannel>& wanted) {
    const uint32_t n = c.n;
    for (auto it = deviceCaptures.begin(); it != deviceCaptures.end();) {
      auto w = std::find_if(wanted.begin(), wanted.end(), [&](const CaptureChannel& x) { return x.key == it->first; });
      const bool same = w != wanted.end() && w->desktop == it->second->desktop() &&
                        (w->desktop || w->device == it->second->device());
      if (same) {
        ++it;
        continue;
      }
      primed.erase(it->first);
      it = deviceCaptures.erase(it);  // joins its thread
    }
    for (const CaptureChannel& w : wanted)
      if (!w.key.empty() && !deviceCaptures.count(w.key))
        deviceCaptures[w.key] = std::make_unique<DeviceCapture>(w.desktop ? std::string() : w.device, w.desktop);
    std::map<std::string, std::string> failures;
    for (auto& [key, cap] : deviceCaptures) {
      if (std::string f = cap->status(); !f.empty()) failures[key] = f;
      bool& p = primed[key];
      uint64_t avail = cap->available();
      if (!p && avail >= n + 960) p = true;
      if (avail > n + 2880) cap->trim(n + 960);
      c.block.assign(size_t(n) * 2, 0.0f);
      if (p && cap->read(c.block.data(), n) < n) p = false;
      ChannelFxProcessor* fx = processorFor(key);
      Peaks pre;
      for (uint32_t i = 0; i < n; ++i) pre.see(c.block[i * 2], c.block[i * 2 + 1]);
      if (fx) fx->processBlock(c.block.data(), n);
      mixSource(key, c.block, pre, fx, p ? 1 : 2);
    }
    std::lock_guard lk(mu);
    captureFailures = std::move(failures);
  }

  void mixPushed() {
    const uint32_t n = c.n;
    std::vector<std::pair<std::string, std::vector<float>>> kept;
    {
      std::lock_guard lk(pushMu);
      const int64_t now = msOf(clock.now());
      for (auto it = pushed.begin(); it != pushed.end();) {
        Pushed& p = it->second;
        if (now - p.lastPush > 2000) {
          it = pushed.erase(it);
          continue;
        }
        size_t q = p.samples.size() / 2;
        const size_t slack = p.ranDry ? p.burst : 0;
        if (!p.primed && q >= n + 960 + slack) p.primed = true;
        if (q > n + 2880 + slack) {
          p.samples.erase(p.samples.begin(), p.samples.end() - (size_t(n) + 960 + slack) * 2);
          q = n + 960 + slack;
        }
        std::vector<float> b(size_t(n) * 2, 0.0f);
        if (p.primed) {
          size_t m = std::min<size_t>(n, q);
          std::copy(p.samples.begin(), p.samples.begin() + m * 2, b.begin());
          p.samples.erase(p.samples.begin(), p.samples.begin() + m * 2);
          if (m < n) p.primed = false, p.ranDry = true;
        }
        kept.emplace_back(it->first, std::move(b));
        ++it;
      }
    }
    for (auto& [key, b] : kept) {
      ChannelFxProcessor* fx = processorFor(key);
      Peaks pre;
      for (uint32_t i = 0; i < n; ++i) pre.see(b[i * 2], b[i * 2 + 1]);
      if (fx) fx->processBlock(b.data(), n);
      mixSource(key, b, pre, fx, 1);
    }
  }

  // Appends frames to the engine's audio ring: left, right, then 0 for any further channel.
  void writeEngine(const std::vector<float>& program, uint32_t n) {
    if (!engine || n == 0) return;
    uint32_t w = engine->load32(44);
    auto* ring = reinterpret_cast<float*>(engine->data() + ringOffset);
    for (uint32_t i = 0; i < n; ++i, ++w) {
      float* f = ring + size_t(w % ringCapacity) * ringChannels;
      for (uint32_t ch = 0; ch < ringChannels; ++ch) f[ch] = ch < 2 ? program[i * 2 + ch] : 0.0f;
    }
    engine->store32(44, w);  // after the frames it covers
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

  void takeSettings(CycleSettings& s) {
    std::lock_guard lk(mu);
    s.reopenOut = reopenAudioOut || (!audioOut && !wantedAudioOut.empty());
    s.reopenEngine = reopenEngine;
    c.gains = gains;
    c.fx = fx;
    c.copies = delayedCopies;
    c.masks = masks;
    c.busGains = busGains;
    c.programBus = programBus;
    s.wanted = captures;
    s.extraName = programOut;
    s.monitorOn = monitor;
    c.chains = chains;
    s.masterGain = master;
    const int64_t now = msOf(clock.now());
    c.stamps.clear();
    for (auto it = stamps.begin(); it != stamps.end();) {
      if (it->second <= now) it = stamps.erase(it);
      else c.stamps.insert(*it++);
    }
    c.tapTargets = tapTargets;
    s.tapKeys = sourceTapKeys;
    s.minusKeys = mixMinusKeys;
  }

  // The devices asked for since the last cycle, and this cycle's blocks, silent.
  void startCycle(uint32_t n, const CycleSettings& s) {
    if (s.reopenOut) openAudioOut();
    if (s.reopenEngine) openEngine();
    c.master.assign(size_t(n) * 2, 0.0f);
    for (auto& b : c.buses) b.assign(size_t(n) * 2, 0.0f);
    for (int t = 0; t < 3; ++t) c.tapMarked[t] = false, c.tapBlocks[t].clear();
    c.sourceTapBlocks.clear();
    c.mixMinusBlocks.clear();
    for (const auto& k : s.tapKeys) c.sourceTapBlocks[k].assign(size_t(n) * 2, 0.0f);
    for (const auto& k : s.minusKeys) c.mixMinusBlocks[k].assign(size_t(n) * 2, 0.0f);
    c.lag.clear();
    c.post.clear();
    c.pre.clear();
    c.reductions.clear();
    c.states.clear();
  }

  // The master's gain at frame i of n, stepping from last cycle's to this one's so a change never clicks.
  float masterRamp(float gain, uint32_t i, uint32_t n) const {
    return previousMaster + (gain - previousMaster) * static_cast<float>(i + 1) / static_cast<float>(n);
  }

  // Pre-fader copies for the ISO recorder, then mix-minus: the program without the guest's own sound,
  // at the master stage's gain and limiter.
  void feedSourceTapsAndMixMinus(uint32_t n, float masterGain) {
    {
      std::lock_guard lk(sourceTapMu);
      for (auto& [k, b] : c.sourceTapBlocks) appendLimited(sourceTaps[k], b.data(), b.size(), kSourceTapKeep);
    }
    std::lock_guard lk(mixMinusMu);
    for (auto& [k, b] : c.mixMinusBlocks) {
      for (uint32_t i = 0; i < n; ++i) {
        const float g = masterRamp(masterGain, i, n);
        b[i * 2] = softClip(g * (c.master[i * 2] - b[i * 2]));
        b[i * 2 + 1] = softClip(g * (c.master[i * 2 + 1] - b[i * 2 + 1]));
      }
      appendLimited(mixMinus[k], b.data(), b.size(), kMixMinusKeep);
    }
  }

  Peaks masterStage(std::vector<float>& device, uint32_t n, float masterGain) {
    Peaks peak;
    for (uint32_t i = 0; i < n; ++i) {
      const float g = masterRamp(masterGain, i, n);
      device[i * 2] = softClip(g * c.master[i * 2]);
      device[i * 2 + 1] = softClip(g * c.master[i * 2 + 1]);
      peak.see(device[i * 2], device[i * 2 + 1]);
    }
    previousMaster = masterGain;
    return peak;
  }

  // The extra playback device: the new one starts before the old one is stopped.
  void feedExtraOutput(const std::string& name, const std::vector<float>& device, uint32_t n) {
    if (!name.empty()) {
      if (!extra || extra->name() != name) {
        auto fresh = std::make_unique<ExtraSoundOutput>(name);
        extra.swap(fresh);
      }
    } else {
      extra.reset();
    }
    if (extra) extra->push(device.data(), n);
  }

  // The buses through their plug-ins and faders, limited to full scale; their peaks.
  std::array<Peaks, 4> busStage(uint32_t n) {
    for (int b = 0; b < 4; ++b) runPluginChain(std::string("bus:") + static_cast<char>('A' + b), c.buses[b].data());
    {
      std::lock_guard lk(mu);
      for (auto& [slot, count] : c.lag) pluginLag[slot] += count;
    }
    std::array<Peaks, 4> peaks{};
    for (int b = 0; b < 4; ++b) {
      for (float& x : c.buses[b]) x = std::clamp(c.busGains[b] * x, -1.0f, 1.0f);
      for (uint32_t i = 0; i < n; ++i) peaks[b].see(c.buses[b][i * 2], c.buses[b][i * 2 + 1]);
    }
    return peaks;
  }

  // The feeds: the engine's ring, the capture card's ten channels and the three listener taps.
  void writeFeeds(const std::vector<float>& device, uint32_t n) {
    writeEngine(c.programBus >= 0 && c.programBus < 4 ? c.buses[c.programBus] : device, n);
    if (decklinkOn.load()) {
      const int32_t pair = decklinkPair.load();
      const std::vector<float>& first = pair >= 0 && pair <= 3 ? c.buses[pair] : device;
      std::vector<float> ten(size_t(n) * 10);
      for (uint32_t i = 0; i < n; ++i) {
        ten[i * 10] = first[i * 2], ten[i * 10 + 1] = first[i * 2 + 1];
        for (int b = 0; b < 4; ++b) ten[i * 10 + 2 + b * 2] = c.buses[b][i * 2], ten[i * 10 + 3 + b * 2] = c.buses[b][i * 2 + 1];
      }
      std::lock_guard lk(decklinkMu);
      appendLimited(decklink, ten.data(), ten.size(), kDecklinkKeep);
    }
    for (int t = 0; t < 3; ++t) {
      const std::string& target = c.tapTargets[t];
      if (target.empty()) continue;
      const std::vector<float>* from;
      if (target == "master") from = &device;
      else if (target.size() == 5 && target.rfind("bus:", 0) == 0 && target[4] >= 'A' && target[4] <= 'D') from = &c.buses[target[4] - 'A'];
      else {
        if (!c.tapMarked[t]) c.tapBlocks[t].assign(size_t(n) * 2, 0.0f);
        from = &c.tapBlocks[t];
      }
      std::lock_guard lk(tapMu);
      appendLimited(taps[t], from->data(), from->size(), kTapKeep);
    }
  }

  // Monitor: only the speakers fall silent.
  void monitorStage(std::vector<float>& device, uint32_t n, bool on) {
    const float monitorGain = on ? 1.0f : 0.0f;
    if (monitorGain < 1 || previousMonitor < 1) {
      for (uint32_t i = 0; i < n; ++i) {
        const float g = previousMonitor + (monitorGain - previousMonitor) * static_cast<float>(i + 1) / static_cast<float>(n);
        device[i * 2] *= g;
        device[i * 2 + 1] *= g;
      }
    }
    previousMonitor = monitorGain;
  }

  // This cycle's meters to the readers: held peaks fall by a tenth a cycle, meters of sources gone go.
  void publishMeters(const Peaks& masterPeak, const std::array<Peaks, 4>& busPeak) {
    std::lock_guard lk(meterMu);
    reductions = c.reductions;
    auto decay = [](std::map<std::string, Peaks>& held, const std::map<std::string, Peaks>& fresh) {
      for (auto it = held.begin(); it != held.end();) it = fresh.count(it->first) ? std::next(it) : held.erase(it);
      for (const auto& [k, p] : fresh) {
        Peaks& h = held[k];
        h.l = std::max(p.l, 0.9f * h.l);
        h.r = std::max(p.r, 0.9f * h.r);
      }
    };
    decay(post, c.post);
    decay(pre, c.pre);
    states = c.states;
    for (int b = 0; b < 4; ++b) {
      busPeaks[b].l = std::max(busPeak[b].l, 0.9f * busPeaks[b].l);
      busPeaks[b].r = std::max(busPeak[b].r, 0.9f * busPeaks[b].r);
    }
    masterPeaks.l = std::max(masterPeak.l, 0.9f * masterPeaks.l);
    masterPeaks.r = std::max(masterPeak.r, 0.9f * masterPeaks.r);
    lanesCopy = lanes;
    hasExtra = extra != nullptr;
  }

  void run(AudioIo& io);
};

void AudioIo::Impl::run(AudioIo& io) {
  // Best effort: without the right to real-time scheduling the thread keeps its normal priority. A middle
  // real-time priority is enough to beat the interface and never starves the system's own threads.
  sched_param sp{};
  sp.sched_priority = (sched_get_priority_min(SCHED_FIFO) + sched_get_priority_max(SCHED_FIFO)) / 2;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
  std::vector<float> out;
  auto fail = [&](const std::string& text) {
    {
      std::lock_guard lk(mu);
      if (deviceStatus != text) logWarn("sound: " + text);
      deviceStatus = text;
    }
    // Program sound must not depend on a speaker: until the device is tried again the mixer keeps its
    // own 10 ms cycle, so recordings, streams, taps and meters carry the sound all the same.
    constexpr uint32_t kBlock = 480;
    sys::Instant next = clock.now();
    const sys::Instant retry = next + 2s;
    while (!stop.load() && next < retry) {
      io.mixCycle(kBlock, out);
      next += 10ms;
      const sys::Instant now = clock.now();
      if (now > next + 100ms) next = now;  // a stall is not made up in a burst
      clock.sleepUntil(next);
    }
  };
  while (!stop.load()) {
    auto d = sys::sound::open_default_render(48000, 2, clock);
    if (!d) {
      fail(d.error.find("not supported") != std::string::npos ? "the sound device refused the format"
                                                                 : "no speakers or headphones");
      continue;
    }
    if (!(*d)->start().empty()) {
      fail("the sound device could not be opened");
      continue;
    }
    std::unique_ptr<sys::sound::Stream> device = std::move(*d);
    deviceLatencyMs = device->buffer_frames * 1000 / 48000;
    soundLog = soundLogOn();
    {
      std::lock_guard lk(mu);
      deviceStatus = "speakers";
      logInfo("sound: playing on speakers");
    }
    bool lost = false;
    DeviceClock deviceClock{clock.now()};
    while (!stop.load()) {
      if (!device->wait(200ms)) continue;
      const uint32_t n = device->buffer_frames;
      if (n == 0) continue;
      io.mixCycle(n, out);
      if (!device->write(out.data(), n).empty()) {
        lost = true;
        break;
      }
      deviceClock.check(*device, clock.now());
    }
    device->stop();
    if (lost) {
      std::lock_guard lk(mu);
      deviceStatus = "the sound device changed";
      logInfo("sound: the device changed; opening the default one again");
    }
  }
}

AudioIo::AudioIo(bool runThread, sys::Clock& clock) : m_(std::make_unique<Impl>(clock)) {
  m_->soundLog = soundLogOn();
  // Program's sound: ahead of the window, whichever thread makes the mixer.
  if (runThread) m_->thread = sys::startThread(sys::Priority::Program, [this] { m_->run(*this); });
}

AudioIo::~AudioIo() {
  m_->stop.store(true);
  if (m_->thread.joinable()) m_->thread.join();
}

void AudioIo::setAudioOutSection(const std::string& name) {
  std::lock_guard lk(m_->mu);
  if (name == m_->wantedAudioOut) return;
  m_->wantedAudioOut = name;
  m_->reopenAudioOut = true;
}

void AudioIo::setEngineSection(const std::string& name, int32_t rate, int32_t channels, int32_t capacity) {
  std::lock_guard lk(m_->mu);
  if (name == m_->wantedEngine && rate == m_->engineRate && channels == m_->engineChannels &&
      capacity == m_->engineCapacity)
    return;
  m_->wantedEngine = name;
  m_->engineRate = rate;
  m_->engineChannels = channels;
  m_->engineCapacity = capacity;
  m_->reopenEngine = true;
}

void AudioIo::setSourceGains(std::map<std::string, float> gains, float master) {
  std::lock_guard lk(m_->mu);
  m_->gains = std::move(gains);
  m_->master = master;
}

float AudioIo::sourceGain(const std::string& source) const {
  std::lock_guard lk(m_->mu);
  auto it = m_->gains.find(source);
  return it == m_->gains.end() ? 0.0f : it->second;
}

void AudioIo::setMonitor(bool on) {
  std::lock_guard lk(m_->mu);
  m_->monitor = on;
}

void AudioIo::setRouting(std::map<std::string, uint32_t> busMasks, std::array<float, 4> busGains, int32_t programBus) {
  std::lock_guard lk(m_->mu);
  m_->masks = std::move(busMasks);
  m_->busGains = busGains;
  m_->programBus = programBus;
}

void AudioIo::setChannelFx(std::map<std::string, ChannelFxSettings> fx) {
  std::lock_guard lk(m_->mu);
  m_->fx = std::move(fx);
}

void AudioIo::setDelayedCopies(std::map<std::string, DelayedCopy> copies) {
  std::lock_guard lk(m_->mu);
  m_->delayedCopies = std::move(copies);
}

void AudioIo::setPluginChains(std::map<std::string, std::vector<PluginSlotRef>> chains) {
  std::lock_guard lk(m_->mu);
  m_->chains = std::move(chains);
}

void AudioIo::takePluginLag(std::map<std::string, uint32_t>& out) {
  out.clear();
  std::lock_guard lk(m_->mu);
  out.swap(m_->pluginLag);
}

void AudioIo::setProgramOut(const std::string& device) {
  std::lock_guard lk(m_->mu);
  m_->programOut = device;
}

void AudioIo::setCaptureChannels(std::vector<CaptureChannel> channels) {
  std::lock_guard lk(m_->mu);
  m_->captures = std::move(channels);
}

void AudioIo::noteSourceChange(const std::string& key) {
  std::lock_guard lk(m_->mu);
  m_->stamps[key] = msOf(m_->clock.now()) + 150;
}

void AudioIo::pushSourceSamples(const std::string& key, const float* samples, size_t frames) {
  if (key.empty() || !samples || frames == 0) return;
  std::lock_guard lk(m_->pushMu);
  auto& p = m_->pushed[key];
  p.lastPush = msOf(m_->clock.now());
  p.burst = std::max(p.burst, std::min<size_t>(frames, kPushBurstMax));
  p.samples.insert(p.samples.end(), samples, samples + frames * 2);
  if (p.samples.size() > kPushKeep) p.samples.erase(p.samples.begin(), p.samples.end() - kPushKeep);
}

void AudioIo::setTap(const std::string& target, int tap) {
  if (tap < 0 || tap > 2) return;
  {
    std::lock_guard lk(m_->mu);
    m_->tapTargets[tap] = target;
  }
  if (target.empty()) {
    std::lock_guard lk(m_->tapMu);
    m_->taps[tap].clear();
  }
}

void AudioIo::takeTap(std::vector<float>& out, int tap) {
  if (tap < 0 || tap > 2) {
    out.clear();
    return;
  }
  takeCollected(m_->tapMu, m_->taps[tap], out);
}

void AudioIo::setDecklinkFeed(bool on, int32_t firstPair) {
  m_->decklinkPair.store(firstPair);
  if (on == m_->decklinkOn.load()) return;
  std::lock_guard lk(m_->decklinkMu);
  m_->decklink.clear();
  m_->decklinkOn.store(on);
}

void AudioIo::takeDecklinkFeed(std::vector<float>& out) {
  takeCollected(m_->decklinkMu, m_->decklink, out);
}

void AudioIo::setSourceTapKeys(std::vector<std::string> keys) {
  std::lock_guard lk(m_->mu);
  m_->sourceTapKeys = std::move(keys);
}

void AudioIo::takeSourceTaps(std::map<std::string, std::vector<float>>& out) {
  takeCollected(m_->sourceTapMu, m_->sourceTaps, out);
}

void AudioIo::setMixMinusKeys(std::vector<std::string> keys) {
  std::lock_guard lk(m_->mu);
  m_->mixMinusKeys = std::move(keys);
}

void AudioIo::takeMixMinus(std::map<std::string, std::vector<float>>& out) {
  takeCollected(m_->mixMinusMu, m_->mixMinus, out);
}

void AudioIo::busLevels(int bus, float& left, float& right) const {
  left = right = 0;
  if (bus < 0 || bus > 3) return;
  std::lock_guard lk(m_->meterMu);
  left = m_->busPeaks[bus].l, right = m_->busPeaks[bus].r;
}

void AudioIo::sourceLevels(const std::string& key, float& left, float& right) const {
  std::lock_guard lk(m_->meterMu);
  auto it = m_->post.find(key);
  left = it == m_->post.end() ? 0 : it->second.l;
  right = it == m_->post.end() ? 0 : it->second.r;
}

void AudioIo::inputLevels(const std::string& key, float& left, float& right) const {
  std::lock_guard lk(m_->meterMu);
  auto it = m_->pre.find(key);
  left = it == m_->pre.end() ? 0 : it->second.l;
  right = it == m_->pre.end() ? 0 : it->second.r;
}

void AudioIo::masterLevels(float& left, float& right) const {
  std::lock_guard lk(m_->meterMu);
  left = m_->masterPeaks.l, right = m_->masterPeaks.r;
}

float AudioIo::gainReduction(const std::string& key) const {
  std::lock_guard lk(m_->meterMu);
  auto it = m_->reductions.find(key);
  return it == m_->reductions.end() ? 0.0f : it->second;
}

std::string AudioIo::captureStatus(const std::string& key) const {
  std::lock_guard lk(m_->mu);
  auto it = m_->captureFailures.find(key);
  return it == m_->captureFailures.end() ? std::string() : it->second;
}

std::string AudioIo::deviceStatus() const {
  std::lock_guard lk(m_->mu);
  return m_->deviceStatus;
}

std::array<int32_t, 2> AudioIo::busMeter(int bus) const {
  float l, r;
  busLevels(bus, l, r);
  return {static_cast<int32_t>(l * 1000), static_cast<int32_t>(r * 1000)};
}

ChannelMeter AudioIo::channelMeter(const std::string& key) const {
  ChannelMeter m;
  inputLevels(key, m.left, m.right);
  return m;
}

int32_t AudioIo::channelState(const std::string& key) const {
  std::lock_guard lk(m_->meterMu);
  auto it = m_->states.find(key);
  return it == m_->states.end() ? 0 : it->second;
}

std::string AudioIo::channelError(const std::string& key) const { return captureStatus(key); }

std::vector<LaneState> AudioIo::laneStates() const {
  std::lock_guard lk(m_->meterMu);
  return m_->lanesCopy;
}

std::vector<std::string> AudioIo::breaks() const {
  std::lock_guard lk(m_->meterMu);
  return m_->breakLog;
}

bool AudioIo::hasProgramOut() const {
  std::lock_guard lk(m_->meterMu);
  return m_->hasExtra;
}

void AudioIo::mixCycle(uint32_t n, std::vector<float>& device) {
  Impl& m = *m_;
  device.assign(size_t(n) * 2, 0.0f);
  if (n == 0) return;
  m.c.n = n;
  Impl::CycleSettings settings;
  m.takeSettings(settings);
  m.startCycle(n, settings);

  m.startCopies();
  m.readLanes();
  m.mixCopies();
  m.readCaptures(settings.wanted);
  m.mixPushed();

  m.feedSourceTapsAndMixMinus(n, settings.masterGain);
  const Peaks masterPeak = m.masterStage(device, n, settings.masterGain);
  m.feedExtraOutput(settings.extraName, device, n);
  const std::array<Peaks, 4> busPeak = m.busStage(n);
  m.writeFeeds(device, n);
  m.monitorStage(device, n, settings.monitorOn);

  m.summary();
  m.publishMeters(masterPeak, busPeak);
}

}  // namespace tavonel::platform
