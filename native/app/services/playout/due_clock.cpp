#include "app/services/playout/playout.h"

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"

namespace tavonel::playout {

using nlohmann::json;

namespace {

// A next due time this far after the last run means the schedule no longer runs that break.
constexpr int64_t kStaleAfter = 691200;  // eight days

// The ids of the entries of `list` that `isDue(entry, id, since)` finds due between the last check and
// `now`; the check moves on to `now`. A first check or a clock that went back only sets the check, so
// nothing fires for what was due before the program looked; a second look at the same second sees
// nothing new.
template <typename IsDue>
std::vector<std::string> dueSince(int64_t& lastCheck, const json& list, int64_t now, IsDue isDue) {
  std::vector<std::string> due;
  if (lastCheck == 0 || now < lastCheck) {
    lastCheck = now;
    return due;
  }
  if (now == lastCheck) return due;
  if (list.is_array()) {
    for (const json& entry : list) {
      const std::string id = jsonStr(entry, "id");
      if (!entry.is_object() || id.empty()) continue;
      if (isDue(entry, id, lastCheck)) due.push_back(id);
    }
  }
  lastCheck = now;
  return due;
}

}  // namespace

std::vector<std::string> BreakTimes::dueBreaks(const json& breaks, int64_t now) {
  return dueSince(lastBreakCheck, breaks, now, [&](const json& b, const std::string& id, int64_t since) {
    auto run = lastRun.find(id);
    if (isEveryMode(b) && run != lastRun.end()) {
      const int64_t r = run->second;
      const int64_t m = nextBreakDue(b, r, r);
      // Due from its last run, once; a run the schedule no longer leads on from is forgotten.
      const bool stale = m == 0 || m - r > kStaleAfter;
      if (!stale && now < m) return false;
      lastRun.erase(run);
      return !stale;
    }
    const int64_t m = nextBreakDue(b, since, 0);
    return m != 0 && now >= m;
  });
}

std::vector<std::string> BreakTimes::dueSqueezebacks(const json& squeezes, int64_t now) {
  return dueSince(lastSqueezeCheck, squeezes, now, [&](const json& s, const std::string&, int64_t since) {
    const int64_t c = nextScheduledStart(s, since);
    return c != 0 && now >= c;
  });
}

int64_t BreakTimes::nextDue(const json& brk, int64_t now) const {
  int64_t r = 0;
  if (isEveryMode(brk))
    if (auto run = lastRun.find(jsonStr(brk, "id")); run != lastRun.end()) r = run->second;
  const int64_t d = nextBreakDue(brk, now, r);
  return d != 0 && d < now ? now : d;
}

void BreakTimes::reset() {
  lastBreakCheck = 0;
  lastSqueezeCheck = 0;
}

}  // namespace tavonel::playout
