#pragma once
// The audio out thread: every 5 ms it releases the sound each source and each exclusive capture has
// queued into that key's own lane of the audio-out section, where the main program's mixer reads it.
// The engine does not mix: what this adds is timing. With sync control on, a source's sound leaves a
// fixed lead ahead of the moment its picture is due, sound already too late is dropped, and sound the
// source's clock cannot place yet is held back.
//
//   AudioOutSettings::from_env        TAVONEL_AUDIO_SYNC, TAVONEL_AUDIO_SYNC_LOG, TAVONEL_AUDIO_LEAD_MS
//   read_lead_ms                      the lead variable's value, 50 for anything malformed
//   AudioOut::pass                    one pass over the queues (the thread's body, callable in tests)
//   start_audio_out                   the thread for the engine's whole run
//
// Lane keys are source ids and capture ids; 32 lanes, each a 1 s ring of 48 kHz stereo floats.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "audio/capture_registry.h"
#include "sources/sources.h"
#include "sys/clock.h"
#include "sys/section.h"

namespace engine {
struct SourceTable;
}

namespace engine::audio {

inline constexpr int64_t kDefaultLeadMs = 50;

struct AudioOutSettings {
  bool sync = true;
  bool log = false;
  // The lead covers what the main program's mixer holds of a lane: it starts a lane once 45 ms are
  // queued and keeps the smallest queue between 35 and 55 ms. A lead below that made the mixer hold more
  // than the lead, so every source's sound trailed its picture, and a lane that dipped under 35 ms was
  // read slower, trailing further.
  int64_t lead_ms = kDefaultLeadMs;
  static AudioOutSettings from_env();
};

// "+" and decimal digits that fit 64 bits; anything else (unset included) gives the default lead.
int64_t read_lead_ms(const char* text);

using QueueRef = std::pair<std::string, std::shared_ptr<sources::SourceSound>>;

class AudioOut {
 public:
  AudioOut(std::shared_ptr<sys::Section> section, AudioOutSettings settings, std::FILE* diag);

  // One pass at `now`. `keys` are every key of the source registry (with or without sound), `queues`
  // the registry's queues then the captures' queues, in that order.
  void pass(const std::set<std::string>& keys, const std::vector<QueueRef>& queues, sys::Instant now);
  // The sync log's once-a-second print, when due.
  void print_stats(sys::Instant now);

  // The lane a key holds, or -1 (tests).
  int lane_of(std::string_view key) const;

 private:
  void release(int lane, const std::string& key, sources::SourceSound& q, sys::Instant now);
  void write_lane(int lane, const float* samples, size_t count);

  struct Stat {
    double min, max, sum;
    uint32_t count;
  };
  std::shared_ptr<sys::Section> section_;
  AudioOutSettings settings_;
  std::FILE* diag_;
  std::vector<std::optional<std::string>> lanes_;
  std::set<std::string> warned_;
  std::map<std::string, Stat> stats_;
  std::optional<sys::Instant> last_print_;
  std::vector<float> scratch_;
};

// The thread for the engine's whole run; it ends once `stop` is set, after its current pass.
struct AudioOutThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};
std::shared_ptr<AudioOutThread> start_audio_out(std::shared_ptr<sys::Section> section,
                                                std::shared_ptr<SourceTable> sources,
                                                std::shared_ptr<CaptureRegistry> captures);

}  // namespace engine::audio
