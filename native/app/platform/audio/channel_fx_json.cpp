/*
 * Turns the JSON effect settings of a mixer channel into the bounded numbers the processor works
 * from, and fills gaps in that JSON in place. Reading leaves the JSON untouched and needs no
 * filling first, since absent numbers take fallbacks. Those fallbacks repeat the filled-in
 * defaults and the initial values of ChannelFxSettings, so a changed default belongs in all three
 * places.
 */
#include "app/platform/audio/channel_fx_json.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"

namespace tavonel::platform {

using json = nlohmann::json;

float jsonNumClamped(const json& o, std::string_view key, float lo, float hi, float fallback) {
  if (!o.is_object()) return fallback;
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  // std::clamp would let a NaN through, and settings holding one never compare equal.
  if (!std::isfinite(v)) return fallback;
  return static_cast<float>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

ChannelFxSettings readChannelFx(const json& fx) {
  ChannelFxSettings s;
  if (!fx.is_object()) return s;
  // Null is not an object, so numbers read from an absent section take their fallbacks.
  static const json none;
  auto member = [&](const char* k) -> const json& {
    auto it = fx.find(k);
    return it == fx.end() ? none : *it;
  };
  // std::round rounds halves away from zero.
  s.delay = std::round(jsonNumClamped(fx, "delayMs", 0, 1000, 0));
  const json& eq = member("eq");
  s.eqOn = jsonBool(eq, "enabled", false);
  s.lowCut = jsonNumClamped(eq, "hpf", 0, 400, 0);
  s.low = jsonNumClamped(eq, "low", -15, 15, 0);
  s.mid = jsonNumClamped(eq, "mid", -15, 15, 0);
  s.midFreq = jsonNumClamped(eq, "midFreq", 200, 6000, 1000);
  s.high = jsonNumClamped(eq, "high", -15, 15, 0);
  const json& comp = member("comp");
  s.compOn = jsonBool(comp, "enabled", false);
  s.compThreshold = jsonNumClamped(comp, "threshold", -60, 0, -18);
  // A ratio of 50 becomes 20, while the string "50" gives 3. The lower bound also keeps the
  // curve's division by the ratio finite.
  s.ratio = jsonNumClamped(comp, "ratio", 1, 20, 3);
  // Zero is allowed here because configure raises the attack to at least 0.1 ms.
  s.attack = jsonNumClamped(comp, "attack", 0, 200, 10);
  s.release = jsonNumClamped(comp, "release", 10, 1000, 200);
  s.makeup = jsonNumClamped(comp, "makeup", 0, 24, 0);
  const json& gate = member("gate");
  s.gateOn = jsonBool(gate, "enabled", false);
  s.gateThreshold = jsonNumClamped(gate, "threshold", -90, -10, -50);
  s.gateHold = std::round(jsonNumClamped(gate, "hold", 0, 2000, 80));
  s.gateRelease = std::round(jsonNumClamped(gate, "release", 5, 3000, 150));
  return s;
}

void ensureChannelFxDefaults(json& fx) {
  if (!fx.is_object()) fx = json::object();
  if (!fx.contains("delayMs") || !fx["delayMs"].is_number()) fx["delayMs"] = 0;
  struct Section {
    const char* name;
    json defaults;
  };
  static const Section sections[] = {
      {"gate", {{"enabled", false}, {"threshold", -50}, {"hold", 80}, {"release", 150}}},
      {"eq", {{"enabled", false}, {"hpf", 0}, {"low", 0}, {"mid", 0}, {"midFreq", 1000}, {"high", 0}}},
      {"comp",
       {{"enabled", false}, {"threshold", -18}, {"ratio", 3}, {"attack", 10}, {"release", 200}, {"makeup", 0}}},
  };
  for (const Section& sec : sections) {
    // Indexing inserts null for an absent section, which the next line turns into an object.
    json& part = fx[sec.name];
    if (!part.is_object()) part = json::object();
    // Only absent keys are added; present values stay even when out of range or mistyped.
    for (const auto& [k, v] : sec.defaults.items())
      if (!part.contains(k)) part[k] = v;
  }
}

}  // namespace tavonel::platform
