/*
 * Copies interleaved float frames out of a circular buffer into a vector, splitting the copy where
 * the buffer ends.
 */
#include "audio/audio_ring.h"

#include <algorithm>
#include <cstring>

namespace engine::ring {

void AudioRing::read_frames(uint32_t start, uint32_t count, std::vector<float>& out) const {
  out.clear();
  out.resize(static_cast<size_t>(count) * channels_, 0.0f);
  if (capacity_ == 0 || channels_ == 0) return;
  uint32_t idx = start % capacity_;
  size_t done = 0;
  while (done < count) {
    // With capacity 10, start 8 and count 5, this copies 2 frames, then 3 from index 0.
    uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(count - done, capacity_ - idx));
    std::memcpy(out.data() + done * channels_, base_ + static_cast<size_t>(idx) * channels_,
                static_cast<size_t>(run) * channels_ * sizeof(float));
    done += run;
    idx = 0;
  }
}

}  // namespace engine::ring
