#pragma once
// What an output's picture writer and its sound feed tell each other, so that a writer that falls
// behind is told once and the stop ends the file's picture and sound together. Times are microseconds
// after the output's first picture, as far as ffmpeg has been given each stream.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/events.h"

namespace engine::output {

struct StreamEnds {
  std::atomic<uint64_t> picture_us{0}, sound_us{0};
  // An output with the engine's sound: at the stop the sound feed picks where the file ends, gives
  // ffmpeg its sound to there and ends it (ffmpeg takes no more picture while it waits for sound), and
  // the picture writer then gives ffmpeg its picture to the same point.
  std::atomic<bool> has_sound{false}, sound_done{false};
  std::atomic<bool> told{false};

  // Says, once per output, that the picture reached ffmpeg `behind_us` later than real time.
  void tell_behind(const EventSender& events, const std::string& id, uint64_t behind_us);
};

}  // namespace engine::output
