// Out of the mix: Program into the engine's section, the master and the buses, the extra playback
// device, the feeds and the meters.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/audio/audio_io_parts.h"
#include "app/platform/audio/channel_fx.h"
#include "app/platform/audio/extra_output.h"
#include "protocol/sections.h"
#include "sys/section.h"

namespace tavonel::platform {

namespace {

constexpr size_t kDecklinkKeep = 480000, kTapKeep = 384000, kSourceTapKeep = 192000, kMixMinusKeep = 96000;

void appendLimited(std::vector<float>& to, const float* from, size_t count, size_t limit) {
  to.insert(to.end(), from, from + count);
  if (to.size() > limit) to.erase(to.begin(), to.end() - static_cast<std::ptrdiff_t>(limit));
}

}  // namespace

void AudioIo::Impl::openEngine() {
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

// Appends frames to the engine's audio ring: left, right, then 0 for any further channel.
void AudioIo::Impl::writeEngine(const std::vector<float>& program, uint32_t n) {
  if (!engine || n == 0) return;
  uint32_t w = engine->load32(44);
  auto* ring = reinterpret_cast<float*>(engine->data() + ringOffset);
  for (uint32_t i = 0; i < n; ++i, ++w) {
    float* f = ring + size_t(w % ringCapacity) * ringChannels;
    for (uint32_t ch = 0; ch < ringChannels; ++ch) f[ch] = ch < 2 ? program[i * 2 + ch] : 0.0f;
  }
  engine->store32(44, w);  // after the frames it covers
}

// The master's gain at frame i of n, stepping from last cycle's to this one's so a change never clicks.
float AudioIo::Impl::masterRamp(float gain, uint32_t i, uint32_t n) const {
  return previousMaster + (gain - previousMaster) * static_cast<float>(i + 1) / static_cast<float>(n);
}

// Pre-fader copies for the ISO recorder, then mix-minus: the program without the guest's own sound,
// at the master stage's gain and limiter.
void AudioIo::Impl::feedSourceTapsAndMixMinus(uint32_t n, float masterGain) {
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

Peaks AudioIo::Impl::masterStage(std::vector<float>& device, uint32_t n, float masterGain) {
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
void AudioIo::Impl::feedExtraOutput(const std::string& name, const std::vector<float>& device, uint32_t n) {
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
std::array<Peaks, 4> AudioIo::Impl::busStage(uint32_t n) {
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
void AudioIo::Impl::writeFeeds(const std::vector<float>& device, uint32_t n) {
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
void AudioIo::Impl::monitorStage(std::vector<float>& device, uint32_t n, bool on) {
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
void AudioIo::Impl::publishMeters(const Peaks& masterPeak, const std::array<Peaks, 4>& busPeak) {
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

}  // namespace tavonel::platform
