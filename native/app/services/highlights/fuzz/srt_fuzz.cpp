// Feeds whole caption files to the SRT reader, the way a recording's caption file reaches a clip save,
// and burns the cues into an ASS file for a clip window taken from the input's first bytes. Beyond the
// sanitizers it checks what the subtitle renderer relies on: every cue has times of at least 0 and a
// trimmed one-line text, and every event line of the ASS file is one line without override braces.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/highlights/captions.h"
#include "sys/tests/fuzz_check.h"

namespace {

void check(bool ok, const char* what) { systest::fuzzCheck("srt_fuzz", ok, what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavonel::highlights;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto cues = parseSrt(text);
  for (const CaptionCue& c : cues) {
    check(c.startMs >= 0 && c.endMs >= 0, "a cue with a negative time");
    check(!c.text.empty(), "a cue without text");
    check(c.text == trimBlank(c.text), "a cue text not trimmed");
    check(c.text.find('\n') == std::string::npos && c.text.find('\r') == std::string::npos, "a cue of several lines");
  }
  (void)parseSrtTime(text.substr(0, 64));
  uint32_t window = 0;
  std::memcpy(&window, data, std::min<size_t>(size, sizeof window));
  const double start = (window & 0xFFFF) * 100.0, end = start + ((window >> 16) & 0xFFFF) * 10.0;
  const bool portrait = size % 2 == 0;
  const nlohmann::json settings{{"style", size % 3 == 0 ? "boxed" : "bold"}, {"position", size % 5 == 0 ? "top" : "lower"}};
  const int w = portrait ? 1080 : 1920, h = portrait ? 1920 : 1080;
  const std::string ass = writeAssSubtitles(cues, start, end, captionStyle(settings, w, h, portrait), w, h);
  size_t from = 0, events = 0;
  while (from < ass.size()) {
    const size_t nl = ass.find('\n', from);
    check(nl != std::string::npos, "the ASS text does not end with a line feed");
    const std::string line = ass.substr(from, nl - from);
    if (line.rfind("Dialogue: ", 0) == 0) {
      ++events;
      const std::string body = line.substr(line.find(",,0,0,0,,") + 9);
      check(body.find_first_of("{}\\\r") == std::string::npos, "override characters reached an event");
    }
    from = nl + 1;
  }
  check(events <= cues.size(), "more events than cues");
  return 0;
}
