/*
 * Compares section heads field by field, the engine and picture kinds through one shared check of
 * their common start.
 */
#include "protocol/sections.h"

namespace protocol {

namespace {

bool same_head(const SectionHead& found, const SectionHead& want) {
  // The magic is four characters without a closing zero, so it is compared as bytes.
  return std::memcmp(found.magic, want.magic, 4) == 0 && found.version == want.version && found.width == want.width &&
         found.height == want.height && found.slots == want.slots && found.pixel_bytes == want.pixel_bytes;
}

}  // namespace

bool same_layout(const EngineHead& found, const EngineHead& want) {
  // A comparison of whole heads would fail once latest_picture or audio_frames had moved on.
  return same_head(found.head, want.head) && found.audio_rate == want.audio_rate &&
         found.audio_channels == want.audio_channels && found.audio_capacity == want.audio_capacity;
}

bool same_layout(const PictureHead& found, const PictureHead& want) {
  return same_head(found.head, want.head);
}

bool same_layout(const AudioOutHead& found, const AudioOutHead& want) {
  return std::memcmp(found.magic, want.magic, 4) == 0 && found.version == want.version && found.lanes == want.lanes &&
         found.lane_frames == want.lane_frames && found.lane_rate == want.lane_rate;
}

}  // namespace protocol
