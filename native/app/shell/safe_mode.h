#pragma once
// GPU safe mode: when the graphics driver resets twice within ten minutes, video is decoded on the
// processor for one day. RepeatFailureMarker counts the resets its caller reports, turns safe mode
// on, keeps the moment it did in "gpu-safe-mode.json" ({"since":<ms>}) across restarts, and forgets
// it when the operator turns safe mode off. All times are wall-clock milliseconds since 1970 given by
// the caller, so the rules run on any clock.
#include <cstdint>
#include <deque>
#include <filesystem>

namespace tavonel {

inline constexpr int64_t kSafeModeWindowMs = 600000;  // two resets within this turn it on
inline constexpr int64_t kSafeModeSpanMs = 86400000;  // and it stays on this long

class RepeatFailureMarker {
 public:
  std::filesystem::path path;  // "gpu-safe-mode.json" in the data folder
  bool active = false;
  int64_t since = 0;  // when safe mode was turned on; 0 while off
  std::deque<int64_t> events;

  // Reads the file: on when it was written less than a day before `now` (and not after it).
  void load(int64_t now);
  // Reports one reset; true exactly when this report turned safe mode on.
  bool record(int64_t now);
  // Turns safe mode off and deletes the file; false (and still on) when the file cannot be deleted.
  bool clear();
};

std::filesystem::path safeModeFileIn(const std::filesystem::path& dataDir);

}  // namespace tavonel
