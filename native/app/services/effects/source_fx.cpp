/*
 * Reduces loosely typed settings JSON to the numbers, keys and tables of one engine command.
 * buildFx and buildEffectChain each decide first whether their part would change the picture and
 * give null when it would not; sourceFxCommand calls both and joins the results with the regions
 * and the delay. Members of the wrong type fall back to defaults under two rules: jsonTruthy
 * decides whether a setting counts as set, finiteNumber and finiteOr whether it can serve as a
 * number. No state is kept between calls, and mask pictures come from the resolver the caller
 * passes in.
 */
#include "app/services/effects/effects.h"

#include "app/services/effects/finite_number.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "app/session/engine_client/engine_commands.h"
#include "app/session/input.h"
#include "app/shell/json_read.h"

namespace tavonel::effects {

using Json = nlohmann::json;

namespace {

// Infinity and NaN count as unusable: JSON cannot write them, and the library would put null in
// the command text.
bool finiteNumber(const Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// The member's own value when it is a finite number, else the default (kept as the member wrote it, so
// an integer stays an integer in the command text).
Json numberOr(const Json& v, Json d) { return finiteNumber(v) ? v : d; }
// Gives 0 for a missing member, text, true or NaN. The type is tested besides jsonTruthy because a
// non-empty string is truthy and get<double>() would throw on it.
double setNumber(const Json& v) { return jsonTruthy(v) && v.is_number() ? v.get<double>() : 0.0; }
double clampTo(double v, double lo, double hi) { return v <= lo ? lo : std::min(v, hi); }
// An empty string counts as not given and takes the default too.
std::string textOr(const Json& v, const std::string& d) {
  return v.is_string() && !v.get_ref<const std::string&>().empty() ? v.get<std::string>() : d;
}

struct Triple {
  double v[3] = {0, 0, 0};
};
// An array of one or two values leaves the other channels at 0, values past the third are ignored,
// and anything but an array gives three zeros.
Triple triple(const Json& v) {
  Triple t;
  if (!v.is_array()) return t;
  for (size_t i = 0; i < 3 && i < v.size(); ++i) t.v[i] = finiteOr(v[i], 0);
  return t;
}

// Fits only keys whose neutral value is 0, false, empty or missing; a setting that rests at
// another number needs a comparison of its own.
bool anySet(const Json& obj, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (jsonTruthy(jsonMember(obj, k))) return true;
  return false;
}

// Turns a colour wheel's x, y and level m into red, green and blue. The three channels lie 120
// degrees apart, so the x and y shares add up to zero and only m moves all three together. With
// base 1 and scale 0.6, y = -1 alone gives 1.6, 0.7, 0.7.
Json wheel(const Json& w, double base, double scale) {
  const double x = setNumber(jsonMember(w, "x")), y = setNumber(jsonMember(w, "y")), m = setNumber(jsonMember(w, "m"));
  return Json::array({base + scale * (m - y), base + scale * (m + 0.5 * y - 0.866 * x),
                      base + scale * (m + 0.5 * y + 0.866 * x)});
}

bool wheelSet(const Json& w) { return jsonTruthy(w) && anySet(w, {"x", "y", "m"}); }

// A grade value other than "leave as it is": present, and not the number 1.
bool changedFromOne(const Json& v) { return !v.is_null() && (!v.is_number() || v.get<double>() != 1.0); }

// Contrast and saturation rest at 1 while temp and tint rest at 0, hence the two kinds of test: a
// contrast of 0 makes the grade active, a temp of 0 does not.
bool gradeActive(const Json& g) {
  if (!jsonTruthy(g)) return false;
  return wheelSet(jsonMember(g, "lift")) || wheelSet(jsonMember(g, "gamma")) || wheelSet(jsonMember(g, "gain")) ||
         changedFromOne(jsonMember(g, "contrast")) || changedFromOne(jsonMember(g, "saturation")) ||
         jsonTruthy(jsonMember(g, "temp")) || jsonTruthy(jsonMember(g, "tint"));
}

// A missing, unknown or wrongly typed aspect becomes "source", so the engine gets one of four
// words.
std::string normalisedAspect(const Json& v) {
  const std::string a = v.is_string() ? v.get<std::string>() : std::string();
  return a == "stretch" || a == "letterbox" || a == "crop" ? a : std::string("source");
}

// Needs both the switch and at least one value away from 0. lmix and pivot are not in the list, so
// changing them alone leaves the correction off.
bool correctionOn(const Json& cc) {
  if (!jsonTruthy(cc) || !jsonTruthy(jsonMember(cc, "on"))) return false;
  if (anySet(cc, {"hue", "sat", "contrast", "temp", "tint", "boost", "shad", "hl"})) return true;
  for (const char* k : {"lift", "gamma", "gain", "offset"}) {
    const Json& a = jsonMember(cc, k);
    if (a.is_array())
      for (const Json& e : a)
        if (jsonTruthy(e)) return true;
  }
  return false;
}

// Black, white and alpha are compared with their neutral values, since a truth test would take an
// untouched white of 255 for a change. A value that is not a finite number counts as untouched,
// matching the defaults consts uses.
bool adjustmentsInUse(const Json& adj) {
  if (!jsonTruthy(adj)) return false;
  if (anySet(adj, {"r", "g", "b", "sat", "bright", "contrast"})) return true;
  auto differs = [&](const char* k, double d) { return finiteNumber(jsonMember(adj, k)) && jsonMember(adj, k).get<double>() != d; };
  return differs("black", 0) || differs("white", 255) || differs("alpha", 255);
}

// The LUT size as the cache key writes it.
std::string sizeText(const Json& v) {
  if (v.is_null()) return "undefined";
  if (v.is_number()) {
    const double d = v.get<double>();
    // 33 and 33.0 both become "33", so the key does not depend on how the number was stored. The
    // limit of 1e15 keeps the cast well inside the range of long long.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  }
  return v.dump();
}

Json zeros4() { return Json::array({0, 0, 0, 0}); }

// The effect sent for one entry of the stack, or null when the entry is not active.
Json buildEffect(const Json& e, const MaskResolver& masks) {
  if (!jsonTruthy(e) || !jsonTruthy(jsonMember(e, "on"))) return nullptr;
  const std::string type = jsonMember(e, "type").is_string() ? jsonMember(e, "type").get<std::string>() : std::string();
  Json p = zeros4();
  Json out = {{"type", type}};
  if (type == "blur") {
    const double r = finiteOr(jsonMember(e, "radius"), 0);
    if (!(r > 0)) return nullptr;
    p[0] = std::min(r, 100.0);
  } else if (type == "sharpen") {
    const double a = finiteOr(jsonMember(e, "amount"), 0);
    if (!(a > 0)) return nullptr;
    // The percentage becomes a strength of at most 4: an amount of 50 sends 2, and 100 or more
    // sends 4.
    p[0] = std::min(a, 100.0) / 25;
  } else if (type == "lut") {
    const Json& lut = jsonMember(e, "lut");
    const double mix = finiteOr(jsonMember(e, "mix"), 100);
    if (!jsonTruthy(lut) || !jsonTruthy(jsonMember(lut, "data")) || !(mix > 0)) return nullptr;
    p[0] = clampTo(mix, 0, 100) / 100;
    const Json& data = jsonMember(lut, "data");
    const std::string text = data.is_string() ? data.get<std::string>() : std::string();
    // Held to 0..4294967295 before the cast, because converting a double outside the range of
    // uint32_t is undefined behaviour.
    const double size = std::max(finiteOr(jsonMember(lut, "size"), 0), 0.0);
    const uint32_t n = static_cast<uint32_t>(std::min(size, 4294967295.0));
    // The key is made of the size, the text length and the first 64 characters, not of the whole
    // table.
    out["key"] = "lut:" + sizeText(jsonMember(lut, "size")) + ":" + std::to_string(text.size()) + ":" + text.substr(0, 64);
    out["size"] = Json::array({n, n});
    out["data"] = text;
  } else if (type == "mask") {
    const Json& mask = jsonMember(e, "mask");
    const Json& data = jsonMember(mask, "data");
    // An empty resolver is tested here because calling an empty std::function throws; without one,
    // mask entries are simply left out of the chain.
    if (!jsonTruthy(mask) || !jsonTruthy(data) || !masks || !data.is_string()) return nullptr;
    Mask m;
    if (!masks(data.get<std::string>(), m)) return nullptr;
    p[0] = jsonTruthy(jsonMember(e, "invert")) ? 1 : 0;
    out["key"] = m.key;
    out["size"] = Json::array({m.width, m.height});
    out["data"] = m.data;
  } else if (type == "vignette") {
    if (!(finiteOr(jsonMember(e, "amount"), 0) > 0)) return nullptr;
    // Percentages become fractions. Size and softness have defaults of their own, so an entry with
    // only an amount still sends 0.6 and 0.4 for them.
    p[0] = clampTo(finiteOr(jsonMember(e, "amount"), 50), 0, 100) / 100;
    p[1] = clampTo(finiteOr(jsonMember(e, "size"), 60), 0, 100) / 100;
    p[2] = clampTo(finiteOr(jsonMember(e, "soft"), 40), 0, 100) / 100;
  } else if (type == "flip") {
    const bool h = jsonTruthy(jsonMember(e, "h")), v = jsonTruthy(jsonMember(e, "v"));
    if (!h && !v) return nullptr;
    p[0] = h ? 1 : 0;
    p[1] = v ? 1 : 0;
  } else {
    return nullptr;
  }
  out["p"] = p;
  return out;
}

// Builds the 52 numbers of the look in a fixed order; the index notes beside the pushes are the
// layout, and inserting or dropping one shifts every later value. With ccOn false the flags and
// the terms worked out below stay neutral, but lift, gamma, gain, offset, saturation, contrast,
// pivot and hue are still written as set, and slot 7 carries the off state.
Json consts(const Json& look, bool ccOn) {
  const Json& adj = jsonMember(look, "adj");
  const Json& cc = jsonMember(look, "cc");
  const Json& key = jsonMember(look, "key");
  Json c = Json::array();
  auto a = [&](const char* k, double d = 0) { return finiteOr(jsonMember(adj, k), d); };
  auto q = [&](const char* k, double d = 0) { return finiteOr(jsonMember(cc, k), d); };
  auto k = [&](const char* n, double d = 0) { return finiteOr(jsonMember(key, n), d); };
  const Triple lift = triple(jsonMember(cc, "lift")), gamma = triple(jsonMember(cc, "gamma")), gain = triple(jsonMember(cc, "gain")),
               offset = triple(jsonMember(cc, "offset"));

  // Start values that change nothing. Each block below sets its flag bit only when its control is
  // off neutral: 1 for temp and tint, 2 for boost, 4 for shadows and highlights, 8 for the luma
  // mix.
  int flags = 0;
  double lumaMix = 1, boost = 0, shadows = 0, highlights = 0;
  double balance[3] = {1, 1, 1}, mixTerms[4] = {0, 1, 1, 0};
  if (ccOn) {
    const double t = clampTo(q("temp"), -100, 100) / 100, n = clampTo(q("tint"), -100, 100) / 100;
    if (t != 0 || n != 0) {
      flags |= 1;
      const double R = 1 + 0.3 * t + 0.1 * n, G = 1 - 0.2 * n, B = 1 - 0.3 * t + 0.1 * n;
      // Dividing by the weighted luma keeps the brightness of a grey while its colour shifts. A
      // temp of 100 gives R 1.3, G 1, B 0.7 and L 1.0555, so about 1.232, 0.947 and 0.663 are
      // sent. The clamps above keep all three factors positive, so L cannot be 0.
      const double L = 0.299 * R + 0.587 * G + 0.114 * B;
      balance[0] = R / L, balance[1] = G / L, balance[2] = B / L;
    }
    const double b = clampTo(q("boost"), -100, 100) / 100;
    if (b != 0) flags |= 2, boost = b;
    const double s = clampTo(q("shad"), -100, 100), h = clampTo(q("hl"), -100, 100);
    if (s != 0 || h != 0) flags |= 4, shadows = s / 100 * 0.3, highlights = h / 100 * 0.3;
    // 100 is neutral here, unlike the controls above, so a missing lmix must read as 100 or it
    // would switch the mix on.
    const double mix = clampTo(q("lmix", 100), 0, 100) / 100;
    if (mix < 1) {
      flags |= 8, lumaMix = mix;
      auto luma = [](const Triple& t) { return 0.299 * t.v[0] + 0.587 * t.v[1] + 0.114 * t.v[2]; };
      // The luma of each triple, scaled exactly as its channels are in slots 12-26. Change a
      // divisor there and it must change here too: a lift of 20 on all channels gives 0.1 in both
      // places.
      mixTerms[0] = luma(lift) / 200, mixTerms[1] = luma(gamma) / 125 + 1;
      mixTerms[2] = luma(gain) / 100 + 1, mixTerms[3] = luma(offset) / 200;
    }
  }
  const std::string aa = textOr(jsonMember(key, "aa"), "");
  // The engine gets the cosine and sine of the hue angle, which is set in degrees: 90 sends about
  // 0 and 1.
  const double hue = q("hue") * M_PI / 180;
  const Json keyColour = hexToRgb(jsonMember(key, "color"));

  c.push_back(a("r") / 200), c.push_back(a("g") / 200), c.push_back(a("b") / 200);      // 0-2
  c.push_back(a("bright") / 200);                                                          // 3
  c.push_back(a("contrast") / 100 + 1), c.push_back(a("sat") / 100 + 1);                  // 4, 5
  c.push_back(clampTo(a("alpha", 255), 0, 255) / 255);                                     // 6
  c.push_back(ccOn ? 1 : 0);                                                               // 7
  // Black stops at 254 and white at 1, so neither can reach the far end of the scale.
  c.push_back(clampTo(a("black"), 0, 254) / 255), c.push_back(clampTo(a("white", 255), 1, 255) / 255);  // 8, 9
  c.push_back(flags);                                                                      // 10
  c.push_back(jsonTruthy(jsonMember(key, "on")) ? 1 : 0);                                      // 11
  for (double v : lift.v) c.push_back(v / 200);                                            // 12-14
  c.push_back(lumaMix);                                                                    // 15
  for (double v : gamma.v) c.push_back(v / 125 + 1);                                       // 16-18
  c.push_back(boost);                                                                      // 19
  for (double v : gain.v) c.push_back(v / 100 + 1);                                        // 20-22
  c.push_back(q("sat") / 100 + 1);                                                         // 23
  for (double v : offset.v) c.push_back(v / 200);                                          // 24-26
  c.push_back(jsonTruthy(jsonMember(key, "luma")) ? 1 : 0);                                    // 27
  c.push_back(clampTo(q("contrast"), -100, 100) / 100 + 1);                                // 28
  c.push_back(clampTo(q("pivot", 50), 0, 100) / 100);                                      // 29
  c.push_back(std::cos(hue)), c.push_back(std::sin(hue));                                  // 30, 31
  for (double v : balance) c.push_back(v);                                                 // 32-34
  // A missing or unknown word means the middle setting, 1.
  c.push_back(aa == "off" ? 0 : aa == "high" ? 2 : 1);                                     // 35
  c.push_back(shadows), c.push_back(highlights);                                           // 36, 37
  c.push_back(clampTo(k("lumaThr", 40), 0, 255) / 255);                                    // 38
  c.push_back(clampTo(k("lumaSoft", 10), 0, 255) / 255);                                   // 39
  for (double v : mixTerms) c.push_back(v);                                                // 40-43
  // hexToRgb returns three numbers for any input, which keeps the slots after these in place.
  for (const Json& v : keyColour) c.push_back(v);                                          // 44-46
  // The key's percentages get different full scales: the default tolerance of 40 sends 0.2, the
  // default filter of 15 sends 0.045.
  c.push_back(clampTo(k("tol", 40), 0, 100) / 100 * 0.5);                                  // 47
  c.push_back(clampTo(k("filter", 15), 0, 100) / 100 * 0.3);                               // 48
  c.push_back(clampTo(k("spill", 40), 0, 100) / 100);                                      // 49
  c.push_back(jsonTruthy(jsonMember(key, "lumaInv")) ? 1 : 0);                                 // 50
  c.push_back(jsonTruthy(jsonMember(look, "mirror")) ? 1 : 0);                                 // 51
  return c;
}

}  // namespace

// Follows JavaScript's idea of truth: empty objects and arrays are true, and so is the text "0" or
// "false". Null, 0, NaN and the empty string are false.
bool jsonTruthy(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) {
    const double d = v.get<double>();
    return d != 0 && !std::isnan(d);
  }
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return v.is_object() || v.is_array();
}

// Takes six hex digits with or without a leading '#'. Anything else, the short form "#fff"
// included, gives the default green. The digits are checked before std::stoul, which would throw
// on text it cannot read.
Json hexToRgb(const Json& v) {
  std::string t = v.is_string() ? v.get<std::string>() : std::string();
  if (!t.empty() && t[0] == '#') t.erase(0, 1);
  const bool hex = t.size() == 6 && std::all_of(t.begin(), t.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
  if (!hex) return Json::array({0, 0.69, 0.25});
  const unsigned long n = std::stoul(t, nullptr, 16);
  return Json::array({((n >> 16) & 255) / 255.0, ((n >> 8) & 255) / 255.0, (n & 255) / 255.0});
}

// Gives one entry for each region in the list, or an empty array when shapesOff is set. A strength
// or opacity of 0 is kept, as only a value that is no finite number takes the default.
Json regionEntries(const Json& fx) {
  Json out = Json::array();
  const Json& regions = jsonMember(fx, "regions");
  if (!regions.is_array() || jsonTruthy(jsonMember(fx, "shapesOff"))) return out;
  for (const Json& r : regions) {
    auto coord = [&](const char* k) -> Json {
      const Json& v = jsonMember(r, k);
      return jsonTruthy(v) && v.is_number() ? v : Json(0);
    };
    const Json& colour = jsonMember(r, "color");
    // A region without a colour is given black explicitly, because hexToRgb would turn the missing
    // value into the key's green.
    out.push_back({{"x", coord("x")},
                   {"y", coord("y")},
                   {"w", coord("w")},
                   {"h", coord("h")},
                   {"shape", textOr(jsonMember(r, "shape"), "rect")},
                   {"type", textOr(jsonMember(r, "type"), "blur")},
                   {"strength", numberOr(jsonMember(r, "strength"), 0.5)},
                   {"opacity", numberOr(jsonMember(r, "opacity"), 1)},
                   {"rgb", hexToRgb(jsonTruthy(colour) ? colour : Json("#000000"))}});
  }
  return out;
}

// Null unless the effects are enabled and a key, a region or a grade is present. Once one of them
// is, the whole object is filled in, with defaults for the parts not in use. "graded" is false
// when regions are the only reason for it, which sourceFxCommand relies on.
Json buildFx(const Json& fx) {
  if (!jsonTruthy(fx) || !jsonTruthy(jsonMember(fx, "enabled"))) return nullptr;
  const Json& chroma = jsonMember(fx, "chroma");
  const Json& grade = jsonMember(fx, "grade");
  const bool keyOn = jsonTruthy(jsonMember(chroma, "on"));
  const Json& regions = jsonMember(fx, "regions");
  // Must stay the same condition as in regionEntries, or an object could be built for regions that
  // are then left out.
  const bool hasRegions = regions.is_array() && !regions.empty() && !jsonTruthy(jsonMember(fx, "shapesOff"));
  const bool graded = gradeActive(grade);
  if (!keyOn && !hasRegions && !graded) return nullptr;
  return {{"key_on", keyOn},
          {"key", hexToRgb(jsonMember(chroma, "color"))},
          {"similarity", numberOr(jsonMember(chroma, "similarity"), 0.4)},
          {"smoothness", numberOr(jsonMember(chroma, "smoothness"), 0.1)},
          {"spill", numberOr(jsonMember(chroma, "spill"), 0.15)},
          {"lift", wheel(jsonMember(grade, "lift"), 0, 0.5)},
          {"gamma", wheel(jsonMember(grade, "gamma"), 1, 0.6)},
          {"gain", wheel(jsonMember(grade, "gain"), 1, 0.6)},
          {"contrast", numberOr(jsonMember(grade, "contrast"), 1)},
          {"pivot", numberOr(jsonMember(grade, "pivot"), 0.5)},
          {"saturation", numberOr(jsonMember(grade, "saturation"), 1)},
          {"temp", setNumber(jsonMember(grade, "temp")) * 0.12},
          {"tint", setNumber(jsonMember(grade, "tint")) * 0.12},
          {"graded", keyOn || graded},
          {"regions", regionEntries(fx)}};
}

// Null when nothing in the look would change the picture. The effect stack is built before that
// decision because an entry counts only if it yields an effect: a look whose sole entry is a mask
// the resolver refuses is null.
Json buildEffectChain(const Json& look, const MaskResolver& masks) {
  if (!jsonTruthy(look)) return nullptr;
  const Json& key = jsonMember(look, "key");
  const Json& pos = jsonMember(look, "pos");
  const bool ccOn = correctionOn(jsonMember(look, "cc"));
  Json effects = Json::array();
  const Json& stack = jsonMember(look, "effects");
  if (stack.is_array())
    for (const Json& e : stack)
      if (Json built = buildEffect(e, masks); !built.is_null()) effects.push_back(std::move(built));
  const Json& cropIn = jsonMember(pos, "crop");
  // A crop of zeros or negative values alone does not make the look count as used.
  const bool cropped = cropIn.is_array() && std::any_of(cropIn.begin(), cropIn.end(), [](const Json& v) {
                         return v.is_number() && v.get<double>() > 0;
                       });
  const bool framed = hasCustomFraming(look);
  const bool used = jsonTruthy(jsonMember(look, "mirror")) || adjustmentsInUse(jsonMember(look, "adj")) ||
                    (jsonTruthy(key) && anySet(key, {"on", "luma"})) || ccOn || cropped || !effects.empty() || framed;
  if (!used) return nullptr;
  Json crop = zeros4();
  // Values go out unclamped and missing ones become 0: [-10, 20] is sent as [-10, 20, 0, 0].
  if (cropIn.is_array())
    for (size_t i = 0; i < 4 && i < cropIn.size(); ++i) crop[i] = finiteNumber(cropIn[i]) ? cropIn[i] : Json(0);
  const double zoom = finiteOr(jsonMember(pos, "zoom"), 1);
  // The common zoom is multiplied into each axis, so a zoom of 2 with zx 0.5 sends 1 for x and 2
  // for y.
  return {{"consts", consts(look, ccOn)},
          {"crop", crop},
          {"aspect", normalisedAspect(jsonMember(look, "aspect"))},
          {"pos", framed},
          {"zoom", Json::array({zoom * finiteOr(jsonMember(pos, "zx"), 1), zoom * finiteOr(jsonMember(pos, "zy"), 1)})},
          {"pan", Json::array({numberOr(jsonMember(pos, "px"), 0), numberOr(jsonMember(pos, "py"), 0)})},
          {"rot", numberOr(jsonMember(pos, "rot"), 0)},
          {"effects", effects}};
}

Json sourceFxCommand(const std::string& sourceId, const Json& settings, const MaskResolver& masks) {
  const Json f = buildFx(jsonMember(settings, "fx"));
  const Json l = buildEffectChain(jsonMember(settings, "look"), masks);
  // Regions travel beside the fx value, so an input with regions only sends a null fx and a filled
  // region list. The object test comes first because f may be null, and reading a key of a
  // constant null is not allowed.
  const bool graded = f.is_object() && f["graded"].is_boolean() && f["graded"].get<bool>();
  return cmdSourceFx(sourceId, graded ? f : Json(nullptr), f.is_object() ? f["regions"] : Json::array(), l,
                     pictureDelayMs(settings));
}

// Any number in delay_ms, 0 included, makes the command count as not empty.
bool isEmptyFx(const Json& command) {
  const Json& regions = jsonMember(command, "regions");
  return jsonMember(command, "fx").is_null() && jsonMember(command, "look").is_null() &&
         (!regions.is_array() || regions.empty()) && !jsonMember(command, "delay_ms").is_number();
}

}  // namespace tavonel::effects
