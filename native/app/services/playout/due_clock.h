#pragma once
// BreakTimes: which advert breaks and squeezebacks fell due since the clock last looked, and when each
// break is next due. A break scheduled every N minutes counts from when it last finished; the break
// runtime writes that time at the end of a break and removes it when the break starts.
//
//   dueBreaks         ids of the breaks whose slot the clock passed since the previous check
//   dueSqueezebacks   the same for squeezebacks
//   nextDue           a break's next due time for the pages and the break chip (now when overdue)
//   reset             forget the check times, so nothing that fell due meanwhile is caught up
//
// The first check only records the time, a check in the same second reports nothing, and a clock that
// went back only records its new time: nothing is ever reported twice or caught up. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::playout {

struct BreakTimes {
  std::map<std::string, int64_t> lastRun;  // break id -> when it last finished (seconds since 1970)
  int64_t lastBreakCheck = 0;
  int64_t lastSqueezeCheck = 0;

  std::vector<std::string> dueBreaks(const nlohmann::json& breaks, int64_t now);
  std::vector<std::string> dueSqueezebacks(const nlohmann::json& squeezes, int64_t now);
  int64_t nextDue(const nlohmann::json& brk, int64_t now) const;
  void reset();
};

}  // namespace tavonel::playout
