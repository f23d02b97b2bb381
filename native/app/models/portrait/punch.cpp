/*
 * Decides when the picture moves closer on a loud moment and by how much at a given time.
 * punchFrame is the per-frame step: it feeds the level to the detector, starts a punch when that
 * fires and the cooldown is over, and returns the zoom factor, 1 when idle. startPunchIn also
 * serves manual starts; both work on the same runtime, where a negative startMs means that nothing
 * runs. Times are in milliseconds.
 */
#include "app/models/portrait/punch.h"
#include "app/models/portrait/picture.h"

#include <algorithm>
#include <cmath>

namespace tavonel::portrait {

using json = nlohmann::json;

namespace {

// Stricter than jsonNumLenient: a number written as text gives the fallback.
int32_t readRounded(const json& p, const char* key, double fallback, double lo, double hi) {
  const json& v = memberOrNull(p, key);
  double d = v.is_number() ? v.get<double>() : fallback;
  if (!std::isfinite(d)) d = fallback;
  return int32_t(std::round(std::clamp(d, lo, hi)));
}

double smoothstep(double s) { return (3 - 2 * s) * s * s; }

}  // namespace

PunchInSettings readPunchInSettings(const json& p) {
  PunchInSettings s;
  s.enabled = memberOrNull(p, "enabled") == json(true);
  s.autoPunch = memberOrNull(p, "auto") != json(false);
  const json& source = memberOrNull(p, "source");
  if (source.is_string() && !source.get_ref<const std::string&>().empty()) s.source = source.get<std::string>();
  s.target = memberOrNull(p, "target") == json("both") ? "both" : "portrait";
  s.amount = readRounded(p, "amount", 12, 4, 35);
  s.sensitivity = readRounded(p, "sensitivity", 5, 1, 10);
  s.cooldownMs = readRounded(p, "cooldownMs", 8000, 2000, 60000);
  s.holdMs = readRounded(p, "holdMs", 1500, 300, 6000);
  s.easeMs = readRounded(p, "easeMs", 300, 100, 1500);
  return s;
}

double punchDuration(const PunchInSettings& s) { return 2.0 * s.easeMs + s.holdMs; }

// Eases in, holds and eases out. With amount 12 and ease 300, t = 150 gives 1.06 and the hold
// 1.12.
double punchFactor(double t, const PunchInSettings& s) {
  const double e = s.easeMs, h = s.holdMs;
  double k = 0;
  if (!(t >= 0)) k = 0;
  else if (t < e) k = smoothstep(t / e);
  else if (t < e + h) k = 1;
  else if (t < 2 * e + h) k = 1 - smoothstep((t - e - h) / e);
  return 1 + s.amount / 100.0 * k;
}

bool PunchInDetector::update(double level, double now, const PunchInSettings& s) {
  const double dt = lastTime == 0 ? 33 : std::clamp(now - lastTime, 1.0, 500.0);
  lastTime = now;
  if (!std::isfinite(level) || level < 0) level = 0;
  fast += (1 - std::exp(-dt / 120)) * (level - fast);
  // Near silence re-arms the detector and returns before ageMs and slow change, so quiet time
  // teaches it nothing.
  if (fast < 0.008) {
    loudMs = 0;
    armed = true;
    return false;
  }
  ageMs += dt;
  const bool young = ageMs < 3000;
  const double T = young ? 800 : 5000;
  // While it is loud the baseline learns at a quarter of the speed, so the burst doesn't raise its
  // own threshold; after 3 seconds the level counts as normal.
  const double r = loudMs == 0 || loudMs > 3000 ? 1 : 0.25;
  slow += (1 - std::exp(-dt / T)) * (level - slow) * r;
  const double sens = s.sensitivity;
  // Sensitivity 5 asks for twice the baseline and at least 0.04; 10 asks for 1.25 times and at
  // least 0.02.
  const double threshold = std::max(std::max(2.8 - (sens - 1) * 0.2, 1.25) * slow, (10 - sens) * 0.004 + 0.02);
  score = std::clamp(level > threshold ? score + dt : score - dt / 2, 0.0, 400.0);
  if (fast > threshold && !young) {
    loudMs += dt;
  } else {
    armed = true;
    loudMs = 0;
  }
  // Fires once per burst: armed comes back only when the fast level falls to the threshold or
  // below.
  if (armed && loudMs >= 180 && score >= 150) {
    armed = false;
    return true;
  }
  return false;
}

bool startPunchIn(PunchInRuntime& r, const PunchInSettings& s, double now, bool test,
                  const std::function<void(const std::string&)>& log) {
  if (!s.enabled && !test) return false;
  // A start during a running punch doesn't begin at 1 again: 100 ms into a 300 ms ease it carries
  // on, and later it goes to the start of the hold.
  if (r.startMs >= 0 && now - r.startMs < punchDuration(s)) r.startMs = now - std::min(now - r.startMs, double(s.easeMs));
  else r.startMs = now;
  if (log) log(std::string("punch-in") + (test ? " (Try it)" : "") + ": " + std::to_string(s.amount) + "% closer");
  return true;
}

std::pair<std::string, std::string> punchMeterOf(const std::string& source) {
  if (source.empty() || source == "master" || source == "program") return {"master", ""};
  if (source.size() == 5 && source.compare(0, 4, "bus:") == 0) {
    const char c = source[4];
    return {"bus", c >= 'A' && c <= 'D' ? std::string(1, c) : std::string()};
  }
  return {"input", source};
}

double punchFrame(PunchInRuntime& r, const PunchInSettings& s, double level, double now,
                  const std::function<void(const std::string&)>& log) {
  if (s.enabled && s.autoPunch) {
    if (!r.watchedSet || r.watched != s.source) {
      // What was learned belongs to the old source's loudness, so a new source starts afresh.
      r.detector.reset();
      r.watched = s.source;
      r.watchedSet = true;
    }
    const bool running = r.startMs >= 0 && now - r.startMs < punchDuration(s);
    // update comes first so that it runs on every frame, even during a punch or the cooldown. Only
    // automatic starts set the cooldown.
    if (r.detector.update(level, now, s) && !running && now - r.lastAutoMs >= s.cooldownMs) {
      r.lastAutoMs = now;
      startPunchIn(r, s, now, false, log);
    }
  }
  if (r.startMs < 0) return 1;
  const double t = now - r.startMs;
  if (t >= punchDuration(s)) {
    r.startMs = -1;
    return 1;
  }
  return punchFactor(t, s);
}

}  // namespace tavonel::portrait
