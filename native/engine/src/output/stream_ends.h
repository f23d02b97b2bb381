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
  // The raw route: ffmpeg's picture is timed by the frames it was given, so a sound that kept the clock
  // while the picture fell behind would part from it. The shared route's pictures carry their slots'
  // times, and its sound keeps the show's clock.
  bool follow_picture = true;

  // Says, once per output, that the picture reached ffmpeg `behind_us` later than real time.
  void tell_behind(const EventSender& events, const std::string& id, uint64_t behind_us);
  // Says, once per output, that its shared encode gives way in quality to keep up with the show.
  void tell_giving_way(const EventSender& events, const std::string& id);
};

}  // namespace engine::output
