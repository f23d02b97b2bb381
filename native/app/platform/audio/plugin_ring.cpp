#include "app/platform/audio/plugin_ring.h"

#include <algorithm>
#include <cstring>

#include "protocol/sections.h"

namespace tavonel::platform {

namespace {
constexpr uint64_t kIn = 16, kInRead = 20, kOut = 24, kOutRead = 28, kRings = 64;
// Output beyond the block and this much is more than the engine's catching up can explain.
constexpr uint32_t kSurplus = 2048;
using protocol::kPluginBlockFrames;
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
  queue_.assign(size_t(kDelayFrames) * 2, 0.0f);
}

void PluginRingPort::close() {
  view_.reset();
  capacity_ = 0;
  std::deque<float>().swap(queue_);
}

void PluginRingPort::process(float* block, uint32_t n) {
  if (!view_ || n == 0) return;
  auto* in = reinterpret_cast<float*>(view_->data() + kRings);
  const auto* out = in + size_t(capacity_) * 2;
  const uint32_t w = view_->load32(kIn);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = size_t((w + i) % capacity_) * 2;  // also across the counter's wrap at 2^32
    in[at] = block[i * 2];
    in[at + 1] = block[i * 2 + 1];
  }
  view_->store32(kIn, w + n);  // after the frames it covers
  // Lets the engine's thread answer at once rather than at its next look; it has nothing to do before
  // a whole block is waiting. We do not wait for its answer: the delay covers it.
  if (w + n - view_->load32(kInRead) >= kPluginBlockFrames) view_->wake32(kIn);

  const uint32_t r = view_->load32(kOutRead);
  const uint32_t count = std::min(view_->load32(kOut) - r, capacity_);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = size_t((r + i) % capacity_) * 2;
    queue_.push_back(out[at]);
    queue_.push_back(out[at + 1]);
  }
  view_->store32(kOutRead, r + count);
  if (queue_.size() / 2 > size_t(n) + kSurplus)
    queue_.erase(queue_.begin(), queue_.end() - static_cast<std::ptrdiff_t>(size_t(kDelayFrames) * 2));
  const size_t m = std::min<size_t>(n, queue_.size() / 2);
  std::copy(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(m * 2), block);
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(m * 2));
  if (m < n) {
    std::fill(block + m * 2, block + size_t(n) * 2, 0.0f);
    queue_.assign(size_t(kDelayFrames) * 2, 0.0f);
    ++lag_;
  }
}

}  // namespace tavonel::platform
