/*
 * Builds the one log line that says how an encoder gives way and sends it through the caller's
 * event sender.
 */
#include "output/stream_ends.h"

namespace engine::output {

void StreamEnds::tell_giving_way(const EventSender& events, const std::string& id, bool faster_preset) {
  // The exchange is atomic, so of several racing callers just one sees false.
  if (told.exchange(true)) return;
  std::string line = protocol::event::kOutputBehind;
  line.append(": its encoder cannot keep up with the show, so it gives way in quality (")
      .append(faster_preset ? "a faster preset, pictures repeated" : "pictures repeated")
      .append("); the file keeps the whole show, its picture and sound together");
  events.send(ev_log(id, line));
}

}  // namespace engine::output
