// Every source besides the engine's lanes (delayed copies, device captures, pushed sound), and each
// source's block through its effects, plug-ins and fader into the mix.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/audio/audio_io_parts.h"
#include "app/platform/audio/channel_fx.h"
#include "app/platform/audio/device_capture.h"
#include "app/platform/audio/plugin_ring.h"

namespace tavonel::platform {

// The key's effect processor for this cycle, made or reconfigured from the copied settings; none when
// the key asks for no effect (and a held one is dropped with its state).
ChannelFxProcessor* AudioIo::Impl::processorFor(const std::string& key) {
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

void AudioIo::Impl::runPluginChain(const std::string& key, float* block) {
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
void AudioIo::Impl::mixSource(const std::string& key, std::vector<float>& b, Peaks pre, ChannelFxProcessor* fx, int32_t state) {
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

// A copy starts with its delay of silence, then holds its source's blocks as they come: each cycle puts
// one block in and takes one out, so what comes out is the source's sound exactly that late.
void AudioIo::Impl::startCopies() {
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

void AudioIo::Impl::feedCopies(const std::string& source, const std::vector<float>& block) {
  for (auto& [key, line] : copyLines) {
    if (line.copy.source != source || line.fed) continue;
    line.held.insert(line.held.end(), block.begin(), block.end());
    line.fed = true;
  }
}

void AudioIo::Impl::mixCopies() {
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

void AudioIo::Impl::readCaptures(const std::vector<CaptureChannel>& wanted) {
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

void AudioIo::Impl::mixPushed() {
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
      auto q = static_cast<uint32_t>(p.samples.size() / 2);
      // 15 ms left after each block: a burst and a little of the browser's lateness.
      const auto held = static_cast<uint32_t>(720 + (p.ranDry ? p.burst : 0));
      if (!p.primed && q >= n + held) {
        p.primed = true;
        p.hold = LaneState{};
        p.hold.wholeWindow = true;
      }
      if (q > n + 1920 + held) {
        p.samples.erase(p.samples.begin(), p.samples.end() - (size_t(n) + held) * 2);
        q = n + held;
        p.hold.wholeWindow = false;
      }
      std::vector<float> b(size_t(n) * 2, 0.0f);
      if (p.primed) {
        uint32_t advanced = 0;
        Peaks unused;
        const uint32_t got = readAtSpeed(p.hold, q, n, [&](uint32_t i) { return p.samples.data() + size_t(i) * 2; },
                                         b.data(), unused, advanced);
        p.samples.erase(p.samples.begin(), p.samples.begin() + size_t(advanced) * 2);
        if (got < n) p.primed = false, p.ranDry = true;
        else holdLevel(p.hold, q, false, held);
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

}  // namespace tavonel::platform
