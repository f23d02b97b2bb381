#pragma once
// The view of the audio ring at the end of the engine section, which the main program writes.
#include <cstdint>
#include <vector>

namespace engine::ring {

class AudioRing {
 public:
  // `base` points at the first frame of the ring; capacity and channels as the section announces them.
  AudioRing(const float* base, uint32_t capacity, uint32_t channels) : base_(base), capacity_(capacity), channels_(channels) {}
  // Clears `out` and fills it with `count` frames from `start` (mod capacity), wrapping to index 0.
  // A ring without frames yields silence rather than dividing by zero.
  void read_frames(uint32_t start, uint32_t count, std::vector<float>& out) const;
  uint32_t capacity() const { return capacity_; }
  uint32_t channels() const { return channels_; }

 private:
  const float* base_;
  uint32_t capacity_;
  uint32_t channels_;
};

}  // namespace engine::ring
