#pragma once
// The punch-in zoom's start: the action, a trigger or "Try it" start it, or extend the one that
// runs so its zoom keeps its level and the hold starts again.
//
//   readPunchInSettings (settings)   the settings' "punch": enabled, amount 4..35 % (12), hold 300..6000 ms
//                                    (1500), ease 100..1500 ms (300)
//   startPunchIn (state, settings, nowMs, tryIt)   false when punch-in is off and this is no try
//   PunchIn::upkeep (nowMs)          ends the zoom once hold and both eases have passed
#include <cstdint>

#include <nlohmann/json.hpp>

namespace tavonel::control {

struct PunchInSettings {
  bool enabled = false;
  int32_t amount = 12;
  int32_t holdMs = 1500;
  int32_t easeMs = 300;
};
PunchInSettings readPunchInSettings(const nlohmann::json& settings);

struct PunchIn {
  double startMs = -1;  // interface clock; -1 while no punch-in runs
  void upkeep(const PunchInSettings& s, double nowMs) {
    if (startMs >= 0 && nowMs - startMs >= s.holdMs + 2.0 * s.easeMs) startMs = -1;
  }
};

inline constexpr const char* kPunchInOffNotice =
    "Punch-in is off. Switch it on in Portrait & captions \xE2\x86\x92 Punch-in.";

bool startPunchIn(PunchIn& state, const PunchInSettings& settings, double nowMs, bool tryIt);

}  // namespace tavonel::control
