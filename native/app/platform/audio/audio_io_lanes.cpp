// The engine's per-source lanes: the section they come in, their reading at the held level, and the
// breaks they log.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "app/platform/audio/audio_io_parts.h"
#include "app/shell/log.h"
#include "protocol/sections.h"
#include "sys/section.h"

namespace tavonel::platform {

namespace {

// What the mixer holds of a lane: the engine's sound leaves 50 ms ahead of the moment its picture is
// due, so a block read with 50 ms behind it is heard as its picture is shown. A lane starts (and starts
// again after running dry) with that much left after its first block.
constexpr uint32_t kLaneHeld = 2400;         // 50 ms
constexpr uint32_t kLaneSlack = 144;         // 3 ms either side of it before the reading speed changes
constexpr double kLaneMostRateChange = 0.005;
constexpr uint32_t kLongQueue = 24000;       // 500 ms
constexpr uint32_t kLaneSurplus = 14160;     // 295 ms: a level this high is skipped, not read away
constexpr int64_t kWindow = 24000;           // 0.5 s

}  // namespace

// Each kind of break of a source is logged once and counted after that, until the next summary.
void AudioIo::Impl::logOnce(const std::string& key, const std::string& message) {
  const std::string kind = message.rfind("skipped", 0) == 0 ? "skipped" : message;
  if (breakCounts[key + " " + kind]++ == 0) {
    logInfo("sound: " + key + " " + message);
    std::lock_guard lk(meterMu);
    breakLog.push_back(key + ": " + message);
  }
}

void AudioIo::Impl::summary() {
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

void AudioIo::Impl::openAudioOut() {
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

void AudioIo::Impl::readLanes() {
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
      const uint32_t from = st.readPosition;
      uint32_t advanced = 0;
      got = readAtSpeed(st, q, n, [&](uint32_t i) { return ring + size_t((from + i) % capacity) * 2; },
                        c.block.data(), pre, advanced);
      st.readPosition += advanced;
      if (got < n) {
        st.playing = false;
        st.wholeWindow = false;
        if (audible) logOnce(key, "ran dry");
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
    if (st.playing) st.readPosition += holdLevel(st, q, audible, kLaneHeld);

  }
}

// Every half second of device time the lane's level decides the reading speed for the next: held
// where it is within the slack, else read faster or slower by as much as takes the level back to what
// the lane should hold by the next decision, 0.5% at most (5 ms a second), so the sound is moved only
// as far as it is off. The level is the middle of the queues the window's cycles saw (a late write or a
// late cycle moves a few of them), less what this window's own speed still takes off after its middle.
// A window the lane did not play through is not judged.
uint32_t AudioIo::Impl::holdLevel(LaneState& st, uint32_t q, bool audible, uint32_t held) {
  st.seen[st.seenCount++ % st.seen.size()] = q;
  st.windowLeft -= std::min<int64_t>(c.n, st.windowLeft);
  if (st.windowLeft > 0) return 0;
  const bool judged = st.wholeWindow;
  const size_t count = std::min<size_t>(st.seenCount, st.seen.size());
  st.windowLeft = kWindow;
  st.wholeWindow = true;
  st.seenCount = 0;
  if (!judged || count == 0) {
    st.rate = 1.0;
    st.fraction = 0;
    return 0;
  }
  std::array<uint32_t, 128> sorted = st.seen;
  std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.begin() + count);
  st.level = sorted[count / 2];
  const double off = static_cast<double>(st.level) - (st.rate - 1.0) * kWindow / 2 - held;
  if (st.level > kLaneSurplus) {
    const uint32_t skip = q > held ? std::min<uint32_t>(q - held, static_cast<uint32_t>(off)) : 0;
    if (audible) logOnce(st.key, "skipped " + std::to_string(uint64_t(skip) * 1000 / 48000) + " ms (surplus)");
    st.rate = 1.0;
    st.fraction = 0;
    return skip;
  } else if (std::fabs(off) <= kLaneSlack) {
    st.rate = 1.0;
    st.fraction = 0;
  } else {
    st.rate = 1.0 + std::clamp(off / kWindow, -kLaneMostRateChange, kLaneMostRateChange);
  }
  return 0;
}

}  // namespace tavonel::platform
