#pragma once
// The automatic punch-in: a short zoom of the portrait picture (ease in, hold, ease out) started by a
// sudden jump in the level of one watched sound, by the "punchIn" action or by "Try it".
//
//   readPunchInSettings   the "punch" member read with its defaults and ranges
//   punchFactor           the zoom factor t ms after the start (smoothstep in and out)
//   PunchInDetector       fast and slow envelopes; fires once per loud stretch after 3 s of learning
//   PunchInRuntime        the running punch-in's start and the last automatic one, with the detector
//   startPunchIn          a start (refused while off, unless it is "Try it"); a running one is extended
//   punchLevelOf          which meters a source id reads ("master", "bus:A".."bus:D", an input's id)
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavonel::portrait {

struct PunchInSettings {
  bool enabled = false;
  bool autoPunch = true;
  std::string source = "master";
  std::string target = "portrait";
  int32_t amount = 12, sensitivity = 5, cooldownMs = 8000, holdMs = 1500, easeMs = 300;
};

PunchInSettings readPunchInSettings(const nlohmann::json& punchMember);
double punchDuration(const PunchInSettings& s);
double punchFactor(double t, const PunchInSettings& s);

struct PunchInDetector {
  double fast = 0, slow = 0, lastTime = 0, loudMs = 0, score = 0, ageMs = 0;
  bool armed = true;
  void reset() { *this = PunchInDetector{}; }
  bool update(double level, double now, const PunchInSettings& s);
};

struct PunchInRuntime {
  PunchInDetector detector;
  std::string watched;            // the source the detector was last fed from
  bool watchedSet = false;
  double startMs = -1;            // the running punch-in; -1: none
  double lastAutoMs = -1000000000;
};

// Returns whether it started; logs "punch-in[ (Try it)]: <amount>% closer".
bool startPunchIn(PunchInRuntime& r, const PunchInSettings& s, double now, bool test,
                  const std::function<void(const std::string&)>& log);

// The meters a source id names: "master" (also "" and "program"), "bus:X" with X from A to D, else an
// input id. The reader gets ("master", ""), ("bus", "A") or ("input", id).
std::pair<std::string, std::string> punchMeterOf(const std::string& source);

// One frame of the punch-in with its level already measured (0 when automatic punch-in is off); returns
// the zoom factor of this frame.
double punchFrame(PunchInRuntime& r, const PunchInSettings& s, double level, double now,
                  const std::function<void(const std::string&)>& log);

}  // namespace tavonel::portrait
