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

uint32_t framesOf(const std::vector<float>& v) { return static_cast<uint32_t>(v.size() / 2); }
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

void PluginRingPort::restart() {
  if (!view_) return;
  const uint32_t w = view_->load32(kIn);
  const uint32_t part = (w - view_->load32(kInRead)) % kPluginBlockFrames;
  const uint32_t pad = part ? kPluginBlockFrames - part : 0;
  auto* in = reinterpret_cast<float*>(view_->data() + kRings);
  for (uint32_t i = 0; i < pad; ++i) {
    const size_t at = size_t((w + i) % capacity_) * 2;
    in[at] = in[at + 1] = 0.0f;
  }
  view_->store32(kIn, w + pad);
  if (pad) view_->wake32(kIn);
  // Output the engine made without our input (none, from a sound engine) is no debt.
  const auto inFlight = static_cast<int32_t>(w + pad - view_->load32(kOutRead));
  stale_ = inFlight > 0 ? std::min(static_cast<uint32_t>(inFlight), capacity_) : 0;
  answering_ = true;
}

void PluginRingPort::write(const float* frames, uint32_t n) {
  if (!view_ || n == 0) return;
  auto* in = reinterpret_cast<float*>(view_->data() + kRings);
  const uint32_t w = view_->load32(kIn);
  for (uint32_t i = 0, at = w % capacity_; i < n; ++i, at = at + 1 == capacity_ ? 0 : at + 1) {
    in[size_t(at) * 2] = frames[i * 2];
    in[size_t(at) * 2 + 1] = frames[i * 2 + 1];
  }
  view_->store32(kIn, w + n);  // after the frames it covers
  // The engine's thread has nothing to do before a whole block is waiting.
  if (w + n - view_->load32(kInRead) >= kPluginBlockFrames) view_->wake32(kIn);
}

uint32_t PluginRingPort::ready() const {
  if (!view_) return 0;
  const uint32_t count = std::min(view_->load32(kOut) - view_->load32(kOutRead), capacity_);
  return count > stale_ ? count - stale_ : 0;
}

bool PluginRingPort::await(uint32_t want, Clock::time_point until) {
  if (!view_) return false;
  if (ready() >= want) return true;
  // A slot behind one that was late had no time of its own to wait: it is not taken for stopped.
  if (Clock::now() >= until) return false;
  if (!answering_) {
    if (view_->load32(kOut) == stalledAt_) return false;
    answering_ = true;
  }
  for (;;) {
    const uint32_t done = view_->load32(kOut);
    if (ready() >= want) return true;
    const auto now = Clock::now();
    if (now >= until) {
      answering_ = false;
      stalledAt_ = done;
      return false;
    }
    view_->wait32(kOut, done,
                  std::chrono::duration_cast<std::chrono::microseconds>(until - now) + std::chrono::microseconds(1));
  }
}

uint32_t PluginRingPort::take(std::vector<float>& out) {
  if (!view_) return 0;
  const uint32_t r = view_->load32(kOutRead);
  const uint32_t count = std::min(view_->load32(kOut) - r, capacity_);
  const uint32_t stale = std::min(count, stale_);
  stale_ -= stale;
  const auto* ring = reinterpret_cast<const float*>(view_->data() + kRings) + size_t(capacity_) * 2;
  for (uint32_t i = stale, at = (r + stale) % capacity_; i < count; ++i, at = at + 1 == capacity_ ? 0 : at + 1) {
    out.push_back(ring[size_t(at) * 2]);
    out.push_back(ring[size_t(at) * 2 + 1]);
  }
  view_->store32(kOutRead, r + count);
  return count - stale;
}

uint32_t PluginChain::delay() const { return kPluginBlockFrames + slack_; }

void PluginChain::restart(const std::vector<PluginRingPort*>& ports) {
  stages_.clear();
  for (PluginRingPort* p : ports) {
    p->restart();
    stages_.push_back({p, p->section(), 0, 0});
  }
  held_.clear();
  heldAt_ = 0;
  playAt_ = -static_cast<int64_t>(kPluginBlockFrames);
  slack_ = 0;
}

void PluginChain::process(const std::vector<PluginRingPort*>& ports, float* block, uint32_t n) {
  if (n == 0 || ports.empty()) return;
  bool same = stages_.size() == ports.size();
  for (size_t i = 0; same && i < ports.size(); ++i)
    same = stages_[i].port == ports[i] && stages_[i].section == ports[i]->section();
  if (!same) restart(ports);

  using Clock = PluginRingPort::Clock;
  const auto bound = answerWait_.count() > 0 ? Clock::duration(answerWait_)
                                            : std::max<Clock::duration>(std::chrono::milliseconds(2),
                                                                        std::chrono::microseconds(n * 1000000ull / 48000));
  const auto until = Clock::now() + bound;
  // The stream positions this block plays; every slot must have handed back the frames before `end`.
  const int64_t end = playAt_ + n;
  carry_.assign(block, block + size_t(n) * 2);
  for (Stage& s : stages_) {
    s.port->write(carry_.data(), framesOf(carry_));
    s.in += framesOf(carry_);
    // A slot's input starts at a block boundary, so the engine hands back every whole block of it.
    const int64_t whole = s.in / kPluginBlockFrames * kPluginBlockFrames;
    const int64_t want = std::min(end, whole) - s.out;
    if (want > 0) s.port->await(static_cast<uint32_t>(want), until);
    next_.clear();
    s.out += s.port->take(next_);
    std::swap(carry_, next_);
  }
  held_.insert(held_.end(), carry_.begin(), carry_.end());

  // What came back after its place was played is not played.
  const int64_t late = std::clamp<int64_t>(playAt_ - heldAt_, 0, framesOf(held_));
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(late * 2));
  heldAt_ += late;
  const uint32_t lead = static_cast<uint32_t>(std::clamp<int64_t>(-playAt_, 0, n));
  const uint32_t real = std::min(n - lead, framesOf(held_));
  const uint32_t missing = n - lead - real;
  std::fill(block, block + size_t(lead) * 2, 0.0f);
  std::copy(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(real * 2), block + size_t(lead) * 2);
  std::fill(block + size_t(lead + real) * 2, block + size_t(n) * 2, 0.0f);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(real * 2));
  heldAt_ += real;
  if (missing == 0) {
    playAt_ += n;
    return;
  }
  auto lateStage = std::find_if(stages_.begin(), stages_.end(), [&](const Stage& s) { return s.out < end; });
  (lateStage == stages_.end() ? stages_.back() : *lateStage).port->countLag();
  // Once the engine has fallen behind, up to a mixer block of slack stays: what it hands back late is
  // played late instead of dropped, so a busy machine costs one gap rather than one every cycle.
  const uint32_t grow = std::min(missing, n > slack_ ? n - slack_ : 0);
  slack_ += grow;
  playAt_ += n - grow;
}

}  // namespace tavonel::platform
