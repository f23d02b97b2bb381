#pragma once
// Stereo float frames between a device thread and the mixer: a fixed ring with running write and read
// counts, so how much is queued is their difference and dropping old sound is moving the read count.
// Not locked: its owner holds its own lock around it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavonel::platform {

class StereoRing {
 public:
  static constexpr uint64_t kFrames = 32768;

  StereoRing() : samples_(kFrames * 2, 0.0f) {}

  // Appends `count` interleaved frames; past the ring's size the oldest are lost.
  void push(const float* frames, size_t count) {
    for (size_t i = 0; i < count; ++i, ++write_) {
      const size_t at = (write_ % kFrames) * 2;
      samples_[at] = frames[i * 2];
      samples_[at + 1] = frames[i * 2 + 1];
    }
    if (queued() > kFrames) read_ = write_ - kFrames;
  }
  uint64_t queued() const { return write_ - read_; }
  // Takes up to `n` frames into `block`; how many it took.
  uint32_t read(float* block, uint32_t n) {
    const auto m = static_cast<uint32_t>(std::min<uint64_t>(n, queued()));
    for (uint32_t i = 0; i < m; ++i, ++read_) {
      const size_t at = (read_ % kFrames) * 2;
      block[i * 2] = samples_[at];
      block[i * 2 + 1] = samples_[at + 1];
    }
    return m;
  }
  // Drops the oldest frames so that at most `keep` stay queued.
  void keepLast(uint64_t keep) {
    if (queued() > keep) read_ = write_ - keep;
  }

 private:
  std::vector<float> samples_;
  uint64_t read_ = 0, write_ = 0;
};

}  // namespace tavonel::platform
