#include "app/platform/audio/plugin_ring.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "protocol/sections.h"

namespace tavonel::platform {

namespace {
constexpr uint64_t kIn = 16, kInRead = 20, kOut = 24, kOutRead = 28, kRings = 64;
using protocol::kPluginBlockFrames;

// The frames a port holds back: none when the block is at least the engine's processing block (the
// engine then hands every block back whole while we wait), else one processing block, which the engine
// waits to fill before it processes.
uint32_t delayFor(uint32_t n) { return n >= kPluginBlockFrames ? 0 : kPluginBlockFrames; }
}  // namespace

PluginRingPort::PluginRingPort(const std::string& section, uint64_t bytes) : name_(section) {
  auto s = sys::openSection(section, std::max<uint64_t>(bytes, kRings), true);
  if (!s || std::memcmp((*s)->data(), "TVNL", 4) != 0) return;
  const uint32_t capacity = (*s)->load32(8);
  if (capacity == 0 || (*s)->size() < (uint64_t(capacity) + 4) * 16) return;
  view_ = *s;
  capacity_ = capacity;
  // Output made before this port existed is not played.
  view_->store32(kOutRead, view_->load32(kOut));
}

void PluginRingPort::process(float* block, uint32_t n) {
  if (!view_ || n == 0) return;
  const uint32_t delay = delayFor(n) + slack_;
  if (!primed_) {
    queue_.assign(size_t(delay) * 2, 0.0f);
    primed_ = true;
  }
  auto* in = reinterpret_cast<float*>(view_->data() + kRings);
  auto* out = in + size_t(capacity_) * 2;
  const uint32_t w = view_->load32(kIn);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = size_t((w + i) % capacity_) * 2;
    in[at] = block[i * 2];
    in[at + 1] = block[i * 2 + 1];
  }
  view_->store32(kIn, w + n);  // after the frames it covers
  view_->wake32(kIn);
  const size_t queued = queue_.size() / 2;
  if (queued < n) awaitEngine(static_cast<uint32_t>(n - queued) + owed_, n);
  uint32_t r = view_->load32(kOutRead);
  const uint32_t count = std::min(view_->load32(kOut) - r, capacity_);
  // What the engine hands back late was replaced by silence already: it is not played.
  const uint32_t late = std::min(count, owed_);
  owed_ -= late;
  for (uint32_t i = late; i < count; ++i) {
    const size_t at = size_t((r + i) % capacity_) * 2;
    queue_.push_back(out[at]);
    queue_.push_back(out[at + 1]);
  }
  view_->store32(kOutRead, r + count);
  const size_t keep = size_t(n) + delay;
  if (queue_.size() / 2 > keep) queue_.erase(queue_.begin(), queue_.end() - static_cast<std::ptrdiff_t>(keep * 2));
  const size_t m = std::min<size_t>(n, queue_.size() / 2);
  std::copy(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(m * 2), block);
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(m * 2));
  if (m < n) {
    std::fill(block + m * 2, block + size_t(n) * 2, 0.0f);
    ++lag_;
    if (delayFor(n) == 0) {
      // Once the engine has fallen behind, a block of slack stays: what it hands back late is played a
      // block late instead of dropped, so a busy machine costs one gap rather than one every cycle. A slot
      // never holds more than that one processing block.
      slack_ = n;
    } else {
      queue_.assign(size_t(delay) * 2, 0.0f);
      owed_ = std::min(owed_ + (n - static_cast<uint32_t>(m)), capacity_);
    }
  }
}

// Waits until the engine has handed back `need` frames more than we took, for at most the length of the
// block itself. An engine that let that pass is not waited for again until its output moves, so a
// stopped engine costs the sound thread nothing.
void PluginRingPort::awaitEngine(uint32_t need, uint32_t n) {
  if (!answering_) {
    if (view_->load32(kOut) == stalledAt_) return;
    answering_ = true;
  }
  using Clock = std::chrono::steady_clock;
  const auto bound = answerWait_.count() > 0 ? Clock::duration(answerWait_)
                                            : std::max<Clock::duration>(std::chrono::milliseconds(2),
                                                                        std::chrono::microseconds(n * 1000000ull / 48000));
  const auto until = Clock::now() + bound;
  const uint32_t taken = view_->load32(kOutRead);
  for (;;) {
    const uint32_t done = view_->load32(kOut);
    if (done - taken >= need) return;
    const auto now = Clock::now();
    if (now >= until) {
      answering_ = false;
      stalledAt_ = done;
      return;
    }
    view_->wait32(kOut, done, std::chrono::duration_cast<std::chrono::microseconds>(until - now) + std::chrono::microseconds(1));
  }
}

}  // namespace tavonel::platform
