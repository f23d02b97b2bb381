#pragma once
// What an output's picture writer and its sound feed tell each other, so that an encoder that gives way
// is told once and the stop ends the file's picture and sound together. Times are microseconds after the
// output's first picture.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/events.h"

namespace engine::output {

struct StreamEnds {
  std::atomic<uint64_t> sound_us{0};
  // An output with the engine's sound: at the stop the sound feed picks where the file ends, gives
  // ffmpeg its sound to there and ends it (ffmpeg takes no more picture while it waits for sound), and
  // the picture then gives ffmpeg its pictures to the same point. Both keep the show's clock: the
  // pictures carry their slots' times on either route.
  std::atomic<bool> has_sound{false}, sound_done{false};
  std::atomic<bool> told{false};

  // Says, once per output, that its encoder gives way in quality to keep up with the show: a shared
  // encode at a faster preset and with pictures repeated (`faster_preset`), an ffmpeg with pictures
  // repeated.
  void tell_giving_way(const EventSender& events, const std::string& id, bool faster_preset);
};

}  // namespace engine::output
