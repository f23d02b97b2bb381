/*
 * Reports the breaks and squeezebacks that came due since the previous check. Each kind has its
 * own mark, the time of its last check, which moves to `now` each time; a first check or a clock
 * that went back only sets the mark, so nothing fires for time already past. Every-mode breaks
 * with a recorded run are timed from that run instead.
 */
#include "app/playout/due_clock.h"

#include <nlohmann/json.hpp>

#include "app/playout/schedule_time.h"
#include "app/shell/json_read.h"

namespace tavonel::playlist {

using nlohmann::json;

namespace {

// A next due time this far after the last run means the schedule no longer runs that break.
constexpr int64_t kStaleAfter = 691200;  // eight days

}  // namespace

std::vector<std::string> BreakTimes::dueBreaks(const json& breaks, int64_t now) {
  std::vector<std::string> due;
  if (lastBreakCheck == 0 || now < lastBreakCheck) {
    lastBreakCheck = now;
    return due;
  }
  if (now == lastBreakCheck) return due;
  if (!breaks.is_array()) {
    lastBreakCheck = now;
    return due;
  }
  for (const json& b : breaks) {
    const std::string id = jsonStr(b, "id");
    if (!b.is_object() || id.empty()) continue;
    auto run = lastRun.find(id);
    if (isEveryMode(b) && run != lastRun.end()) {
      const int64_t r = run->second;
      const int64_t m = nextBreakDue(b, r, r);
      // A gap of exactly 691200 is still kept. A dropped run leaves the break out of this check
      // only; the next one times it from the mark.
      if (m == 0 || m - r > kStaleAfter) {
        lastRun.erase(run);
        continue;
      }
      if (now < m) continue;
      // The run is used up when its break is reported, so the same run cannot report it again.
      lastRun.erase(run);
      due.push_back(id);
      continue;
    }
    // With the mark at 100 and a due time of 105, a check at 104 reports nothing and one at 106
    // reports the id.
    const int64_t m = nextBreakDue(b, lastBreakCheck, 0);
    if (m != 0 && now >= m) due.push_back(id);
  }
  lastBreakCheck = now;
  return due;
}

std::vector<std::string> BreakTimes::dueSqueezebacks(const json& squeezes, int64_t now) {
  std::vector<std::string> due;
  if (lastSqueezeCheck == 0 || now < lastSqueezeCheck) {
    lastSqueezeCheck = now;
    return due;
  }
  if (now == lastSqueezeCheck) return due;
  if (!squeezes.is_array()) {
    lastSqueezeCheck = now;
    return due;
  }
  for (const json& s : squeezes) {
    const std::string id = jsonStr(s, "id");
    if (!s.is_object() || id.empty()) continue;
    const int64_t c = nextScheduledStart(s, lastSqueezeCheck);
    if (c != 0 && now >= c) due.push_back(id);
  }
  lastSqueezeCheck = now;
  return due;
}

int64_t BreakTimes::nextDue(const json& brk, int64_t now) const {
  int64_t r = 0;
  if (isEveryMode(brk))
    if (auto run = lastRun.find(jsonStr(brk, "id")); run != lastRun.end()) r = run->second;
  const int64_t d = nextBreakDue(brk, now, r);
  // An overdue time is given as `now`, while 0 passes through as no due time.
  return d != 0 && d < now ? now : d;
}

void BreakTimes::reset() {
  lastBreakCheck = 0;
  lastSqueezeCheck = 0;
}

}  // namespace tavonel::playlist
