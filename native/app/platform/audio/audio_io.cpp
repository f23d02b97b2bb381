#include "app/platform/audio/audio_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/shell/log.h"
#include "protocol/sections.h"
#include "sys/sound.h"

namespace tavonel::platform {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kPrime = 2160;     // 45 ms
constexpr uint32_t kLongQueue = 24000;  // 500 ms
constexpr int64_t kWindow = 96000;    // 2 s
constexpr size_t kPushKeep = 96000;   // values (1 s of stereo)

int64_t msOf(sys::Instant t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); }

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
  float master = 1;
  bool monitor = false;
  std::map<std::string, uint32_t> masks;
  std::array<float, 4> busGains{0, 0, 0, 0};
  int32_t programBus = -1;
  std::string programOut;
  std::vector<CaptureChannel> captures;
  std::map<std::string, int64_t> stamps;  // key -> expiry, ms

  // Pushed sound, under pushMu.
  struct Pushed {
    std::vector<float> samples;
    int64_t lastPush = 0;
    bool primed = false;
  };
  std::mutex pushMu;
  std::map<std::string, Pushed> pushed;

  // Meters and breaks, under meterMu.
  mutable std::mutex meterMu;
  std::map<std::string, ChannelMeter> meters;
  std::map<std::string, int32_t> states;
  std::array<std::array<int32_t, 2>, 4> busPeaks{};
  std::vector<std::string> breakLog;
  std::map<std::string, int64_t> breakTimes;  // "<kind>|<key>" -> last report, ms
  std::vector<LaneState> lanesCopy;

  // The audio thread's own.
  std::shared_ptr<sys::Section> audioOut;
  std::string audioOutName;
  std::vector<LaneState> lanes;
  std::shared_ptr<sys::Section> engine;
  uint64_t ringOffset = 0;
  uint32_t ringChannels = 2, ringCapacity = 0;
  std::map<std::string, float> previousGain;
  std::vector<float> block, buses[4];

  std::atomic<bool> stop{false};
  std::thread thread;

  explicit Impl(sys::Clock& c) : clock(c) {}

  void logOnce(const std::string& kind, const std::string& key, const std::string& text) {
    int64_t now = msOf(clock.now());
    std::lock_guard lk(meterMu);
    auto& last = breakTimes[kind + "|" + key];
    if (last != 0 && now - last < 10000) return;
    last = now;
    breakLog.push_back(key + ": " + text);
    logWarn("sound " + key + ": " + text);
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
    if (head.audio_channels == 0 || head.audio_capacity == 0 || end > (*s)->size()) return;
    engine = *s;
    ringOffset = protocol::engine_audio_ring_offset(head);
    ringChannels = head.audio_channels;
    ringCapacity = head.audio_capacity;
  }

  // Adds the block at its gain (ramped from the previous one) into the master and its buses.
  void mixSource(const std::string& key, const std::vector<float>& b, uint32_t n, float gain,
                 const std::map<std::string, uint32_t>& maskCopy, std::vector<float>& masterOut) {
    float from = previousGain.count(key) ? previousGain[key] : gain;
    uint32_t mask = 0;
    if (auto it = maskCopy.find(key); it != maskCopy.end()) mask = it->second;
    for (uint32_t i = 0; i < n; ++i) {
      float g = from + (gain - from) * static_cast<float>(i + 1) / static_cast<float>(n);
      float l = b[i * 2] * g, r = b[i * 2 + 1] * g;
      masterOut[i * 2] += l;
      masterOut[i * 2 + 1] += r;
      for (int k = 0; k < 4; ++k)
        if (mask & (1u << k)) buses[k][i * 2] += l, buses[k][i * 2 + 1] += r;
    }
    previousGain[key] = gain;
  }

  void meter(const std::string& key, float l, float r, int32_t state) {
    std::lock_guard lk(meterMu);
    meters[key] = ChannelMeter{l, r};
    states[key] = state;
  }

  void readLanes(uint32_t n, const std::map<std::string, float>& gainCopy, const std::map<std::string, int64_t>& stampCopy,
                 const std::map<std::string, uint32_t>& maskCopy, std::vector<float>& masterOut) {
    if (!audioOut) return;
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
      if (stampCopy.count(key)) {
        st.readPosition = w;
        st.playing = false;
        st.windowMinimum = 0xFFFFFFFFu;
        st.lastMinimum = -1;
        st.rate = 1.0;
        st.windowLeft = kWindow;
        continue;
      }
      uint32_t q = w - st.readPosition;
      float gain = 0;
      if (auto g = gainCopy.find(key); g != gainCopy.end()) gain = g->second;
      const bool audible = gain > 0 || (previousGain.count(key) && previousGain[key] > 0);
      if (q > capacity || q > kLongQueue) {
        if (audible)
          logOnce("long", key, "skipped " + std::to_string((uint64_t(q) * 1000 - 2160000) / 48000) + " ms (queue too long)");
        st.readPosition = w - kPrime;
        q = kPrime;
      }
      block.assign(size_t(n) * 2, 0.0f);
      float peakL = 0, peakR = 0;
      if (!st.playing) {
        if (q >= kPrime) st.playing = true;
        else if (st.lastMinimum >= 0 || st.windowMinimum != 0xFFFFFFFFu) st.windowMinimum = 0;
      }
      if (st.playing) {
        const float* ring = reinterpret_cast<const float*>(base + at + 64);
        for (uint32_t f = 0; f < n; ++f) {
          if (q == 0) {
            st.playing = false;
            st.windowMinimum = 0;
            if (audible) logOnce("dry", key, "ran dry");
            break;
          }
          const float* a = ring + size_t(st.readPosition % capacity) * 2;
          float l = a[0], r = a[1];
          if (st.fraction > 0 && q > 1) {
            const float* b = ring + size_t((st.readPosition + 1) % capacity) * 2;
            l += (b[0] - l) * static_cast<float>(st.fraction);
            r += (b[1] - r) * static_cast<float>(st.fraction);
          }
          peakL = std::max(peakL, std::fabs(l));
          peakR = std::max(peakR, std::fabs(r));
          block[f * 2] = l;
          block[f * 2 + 1] = r;
          double adv = st.rate + st.fraction;
          auto step = static_cast<uint32_t>(std::floor(adv));
          st.fraction = adv - step;
          uint32_t take = std::min(step, q);
          st.readPosition += take;
          q -= take;
        }
      }
      mixSource(key, block, n, gain, maskCopy, masterOut);
      meter(key, peakL, peakR, st.playing ? 1 : 2);
      // Drift: every two seconds of device time, the smallest queue seen decides the reading speed.
      st.windowMinimum = std::min(st.windowMinimum, q);
      st.windowLeft -= std::min<int64_t>(n, st.windowLeft);
      if (st.windowLeft == 0) {
        const uint32_t m = st.windowMinimum;
        st.lastMinimum = m;
        st.windowMinimum = 0xFFFFFFFFu;
        st.windowLeft = kWindow;
        if (m > 14160) {
          uint32_t skip = std::min(q, m - 2640);
          if (audible) logOnce("surplus", key, "skipped " + std::to_string(uint64_t(skip) * 1000 / 48000) + " ms (surplus)");
          st.readPosition += skip;
          st.rate = 1.0;
          st.fraction = 0;
        } else if (m > 2640) {
          st.rate = 1.005;
        } else if (m >= 1680) {
          st.rate = 1.0;
          st.fraction = 0;
        } else {
          st.rate = 0.995;
        }
      }
    }
  }

  void mixPushed(uint32_t n, const std::map<std::string, float>& gainCopy, const std::map<std::string, uint32_t>& maskCopy,
                 std::vector<float>& masterOut) {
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
        if (!p.primed && q >= n + 960) p.primed = true;
        if (q > n + 2880) {
          p.samples.erase(p.samples.begin(), p.samples.end() - (size_t(n) + 960) * 2);
          q = n + 960;
        }
        std::vector<float> b(size_t(n) * 2, 0.0f);
        if (p.primed) {
          size_t m = std::min<size_t>(n, q);
          std::copy(p.samples.begin(), p.samples.begin() + m * 2, b.begin());
          p.samples.erase(p.samples.begin(), p.samples.begin() + m * 2);
          if (m < n) p.primed = false;
        }
        kept.emplace_back(it->first, std::move(b));
        ++it;
      }
    }
    for (auto& [key, b] : kept) {
      float l = 0, r = 0;
      for (uint32_t i = 0; i < n; ++i) l = std::max(l, std::fabs(b[i * 2])), r = std::max(r, std::fabs(b[i * 2 + 1]));
      float gain = gainCopy.count(key) ? gainCopy.at(key) : 0.0f;
      mixSource(key, b, n, gain, maskCopy, masterOut);
      meter(key, l, r, 1);
    }
  }

  void writeProgram(const std::vector<float>& program, uint32_t n) {
    if (!engine) return;
    uint32_t c = engine->load32(44);
    auto* ring = reinterpret_cast<float*>(engine->data() + ringOffset);
    for (uint32_t i = 0; i < n; ++i, ++c) {
      float* f = ring + size_t(c % ringCapacity) * ringChannels;
      for (uint32_t ch = 0; ch < ringChannels; ++ch) f[ch] = ch < 2 ? program[i * 2 + ch] : 0.0f;
    }
    engine->store32(44, c);
  }

  void run(AudioIo& io) {
    std::unique_ptr<sys::sound::Stream> device;
    sys::Instant nextTry{};
    std::string lastError;
    std::vector<float> masterOut;
    while (!stop.load()) {
      if (!device) {
        if (clock.now() < nextTry) {
          std::this_thread::sleep_for(20ms);
          continue;
        }
        auto d = sys::sound::open_default_render(48000, 2, clock);
        if (!d || !(*d)->start().empty()) {
          std::string e = d ? "the playback device did not start" : d.error;
          if (e != lastError) logWarn("sound: Program sound cannot play: " + e);
          lastError = e;
          nextTry = clock.now() + 2s;
          continue;
        }
        lastError.clear();
        device = std::move(*d);
      }
      if (!device->wait(200ms)) continue;
      const uint32_t n = device->buffer_frames;
      io.mixCycle(n, masterOut);
      if (auto e = device->write(masterOut.data(), n); !e.empty()) {
        logWarn("sound: the playback device failed: " + e);
        device.reset();
        nextTry = clock.now() + 2s;
      }
    }
    if (device) device->stop();
  }
};

AudioIo::AudioIo(bool runThread, sys::Clock& clock) : m_(std::make_unique<Impl>(clock)) {
  if (runThread) m_->thread = std::thread([this] { m_->run(*this); });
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
  p.samples.insert(p.samples.end(), samples, samples + frames * 2);
  if (p.samples.size() > kPushKeep) p.samples.erase(p.samples.begin(), p.samples.end() - kPushKeep);
}

std::array<int32_t, 2> AudioIo::busMeter(int bus) const {
  if (bus < 0 || bus > 3) return {0, 0};
  std::lock_guard lk(m_->meterMu);
  return m_->busPeaks[static_cast<size_t>(bus)];
}

ChannelMeter AudioIo::channelMeter(const std::string& key) const {
  std::lock_guard lk(m_->meterMu);
  auto it = m_->meters.find(key);
  return it == m_->meters.end() ? ChannelMeter{} : it->second;
}

int32_t AudioIo::channelState(const std::string& key) const {
  std::lock_guard lk(m_->meterMu);
  auto it = m_->states.find(key);
  return it == m_->states.end() ? 0 : it->second;
}

std::string AudioIo::channelError(const std::string&) const { return {}; }

std::vector<LaneState> AudioIo::laneStates() const {
  std::lock_guard lk(m_->meterMu);
  return m_->lanesCopy;
}

std::vector<std::string> AudioIo::breaks() const {
  std::lock_guard lk(m_->meterMu);
  return m_->breakLog;
}

void AudioIo::mixCycle(uint32_t n, std::vector<float>& master) {
  Impl& m = *m_;
  bool reopenOut, reopenEngine;
  std::map<std::string, float> gains;
  std::map<std::string, int64_t> stamps;
  std::map<std::string, uint32_t> masks;
  std::array<float, 4> busGains;
  float masterGain;
  int32_t programBus;
  {
    std::lock_guard lk(m.mu);
    reopenOut = m.reopenAudioOut || (!m.audioOut && !m.wantedAudioOut.empty());
    reopenEngine = m.reopenEngine;
    gains = m.gains;
    const int64_t now = msOf(m.clock.now());
    for (auto it = m.stamps.begin(); it != m.stamps.end();) {
      if (it->second <= now) it = m.stamps.erase(it);
      else stamps.insert(*it++);
    }
    masks = m.masks;
    busGains = m.busGains;
    masterGain = m.master;
    programBus = m.programBus;
  }
  if (reopenOut) m.openAudioOut();
  if (reopenEngine) m.openEngine();
  master.assign(size_t(n) * 2, 0.0f);
  for (auto& b : m.buses) b.assign(size_t(n) * 2, 0.0f);
  m.readLanes(n, gains, stamps, masks, master);
  m.mixPushed(n, gains, masks, master);
  std::array<std::array<int32_t, 2>, 4> peaks{};
  for (int k = 0; k < 4; ++k) {
    float l = 0, r = 0;
    for (uint32_t i = 0; i < n; ++i) {
      m.buses[k][i * 2] *= busGains[k];
      m.buses[k][i * 2 + 1] *= busGains[k];
      l = std::max(l, std::fabs(m.buses[k][i * 2]));
      r = std::max(r, std::fabs(m.buses[k][i * 2 + 1]));
    }
    peaks[k] = {static_cast<int32_t>(l * 1000), static_cast<int32_t>(r * 1000)};
  }
  for (auto& s : master) s *= masterGain;
  m.writeProgram(programBus >= 0 && programBus < 4 ? m.buses[programBus] : master, n);
  std::lock_guard lk(m.meterMu);
  m.busPeaks = peaks;
  m.lanesCopy = m.lanes;
}

}  // namespace tavonel::platform
