/*
 * Reads the zoom's numbers from the settings and moves the single start time from which its whole
 * course is measured. A start that falls within the hold and both eases pulls that time up; a
 * later one replaces it.
 */
#include "app/control/punch_in.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel::control {

PunchInSettings readPunchInSettings(const nlohmann::json& settings) {
  PunchInSettings s;
  const auto it = settings.is_object() ? settings.find("punch") : settings.end();
  if (!settings.is_object() || it == settings.end() || !it->is_object()) return s;
  const nlohmann::json& p = *it;
  s.enabled = jsonBool(p, "enabled", false);
  s.amount = std::clamp(jsonInt(p, "amount", 12), 4, 35);
  s.holdMs = std::clamp(jsonInt(p, "holdMs", 1500), 300, 6000);
  s.easeMs = std::clamp(jsonInt(p, "easeMs", 300), 100, 1500);
  return s;
}

bool startPunchIn(PunchIn& state, const PunchInSettings& s, double nowMs, bool tryIt) {
  if (!s.enabled && !tryIt) return false;
  const double since = nowMs - state.startMs;
  // With hold 1500 and ease 300 a run lasts 2100 ms: a call 200 ms in leaves the start as it was,
  // one at 1000 ms sets it 300 ms back from now, one at 2200 ms begins anew.
  if (state.startMs >= 0 && s.holdMs + 2.0 * s.easeMs > since) {
    // Still running: keep the zoom where it is (at most fully in) and start the hold again.
    state.startMs = nowMs - std::min(since, static_cast<double>(s.easeMs));
  } else {
    state.startMs = nowMs;
  }
  logInfo(std::string("punch-in") + (tryIt ? " (Try it)" : "") + ": " + std::to_string(s.amount) + "% closer");
  return true;
}

}  // namespace tavonel::control
