#include "output/stream_ends.h"

#include <cstdio>

namespace engine::output {

void StreamEnds::tell_behind(const EventSender& events, const std::string& id, uint64_t behind_us) {
  if (told.exchange(true)) return;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(behind_us) / 1e6);
  std::string line = protocol::event::kOutputBehind;
  line.append(" (").append(seconds).append(
      " s): FFmpeg takes its picture slower than real time, so its sound follows the picture and moments of "
      "the show are left out");
  events.send(ev_log(id, line));
}

void StreamEnds::tell_giving_way(const EventSender& events, const std::string& id) {
  if (told.exchange(true)) return;
  std::string line = protocol::event::kOutputBehind;
  line.append(
      ": its encoder cannot keep up with the show, so it gives way in quality (a faster preset, pictures "
      "repeated); the file keeps the whole show, its picture and sound together");
  events.send(ev_log(id, line));
}

}  // namespace engine::output
