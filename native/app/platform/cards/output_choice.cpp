/*
 * Reads loosely typed JSON through small helpers and turns it into a card, a video format, playout
 * arguments or display text. Every keyed read goes through memberOf, so a missing key or a value
 * that is not an object ends in a default instead of an exception. Card and mode selection run
 * from the most exact match to the first entry, and give null when there is no list to choose
 * from. The status line checks the settings before the player's report, so a disabled or
 * unfinished setup hides whatever the player says.
 */
#include "output_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace tavonel::platform {
namespace {

using nlohmann::json;

// The pointer leads into the caller's value and is good only while that value lives unchanged. A
// key holding JSON null counts as present here; the typed readers turn it into their default.
const json* memberOf(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// A string as it is, a number as the decimal text of its integer value.
std::string textOf(const json& value, const char* key) {
  const json* m = memberOf(value, key);
  if (!m) return {};
  if (m->is_string()) return m->get<std::string>();
  // Unsigned comes first because is_number_integer is true for unsigned values too, and an id
  // above the int64_t range would come out negative.
  if (m->is_number_unsigned()) return std::to_string(m->get<uint64_t>());
  if (m->is_number_integer()) return std::to_string(m->get<int64_t>());
  if (m->is_number_float()) {
    double d = m->get<double>();
    // Casting a double outside the int64_t range is undefined, so such a value reads as missing;
    // 9.2e18 lies just under 2^63.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return {};
    return std::to_string(static_cast<int64_t>(d));
  }
  return {};
}

double rateOf(int64_t num, int64_t den) { return den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den); }

bool isInterlaced(const json& mode) { return jsonBoolOr(mode, "interlaced", false); }

// Fills out even when n is 0 and hands n back, so the caller can build the words and test the
// count in one condition.
int64_t plural(const std::string& word, int64_t n, std::string& out) {
  out = std::to_string(n) + " " + word + (n == 1 ? "" : "s");
  return n;
}

}  // namespace

// A real JSON boolean is required: 1 or "true" gives the fallback.
bool jsonBoolOr(const json& value, const char* key, bool fallback) {
  const json* m = memberOf(value, key);
  return m && m->is_boolean() ? m->get<bool>() : fallback;
}

int64_t jsonIntOr(const json& value, const char* key, int64_t fallback) {
  const json* m = memberOf(value, key);
  if (!m) return fallback;
  if (m->is_number_unsigned()) return static_cast<int64_t>(m->get<uint64_t>());
  if (m->is_number_integer()) return m->get<int64_t>();
  if (m->is_number_float()) {
    double d = m->get<double>();
    if (!std::isfinite(d)) return fallback;
    // Clamping keeps the cast defined: 1e30 becomes 9200000000000000000, where textOf would give
    // an empty text.
    return static_cast<int64_t>(std::clamp(d, -9.2e18, 9.2e18));
  }
  if (m->is_string()) return std::strtoll(m->get<std::string>().c_str(), nullptr, 10);
  return fallback;
}

json selectDeckLinkCard(const json& cardList, const json& settings) {
  const json* devices = memberOf(cardList, "devices");
  if (!devices || !devices->is_array() || devices->empty()) return nullptr;
  // Ids are compared as text, so 42 in one document matches "42" in the other. An id no card
  // carries falls through to the index.
  std::string id = textOf(settings, "deviceId");
  if (!id.empty())
    for (const json& card : *devices)
      if (textOf(card, "id") == id) return card;
  if (memberOf(settings, "device")) {
    // The two defaults differ on purpose of the comparison: an unreadable "device" (-2) must not
    // match a card that has no "index" (-1).
    int64_t index = jsonIntOr(settings, "device", -2);
    for (const json& card : *devices)
      if (jsonIntOr(card, "index", -1) == index) return card;
  }
  return devices->front();
}

json bestDeckLinkMode(const json& card, int64_t width, int64_t height, int64_t fpsNum, int64_t fpsDen) {
  const json* modes = memberOf(card, "modes");
  if (!modes || !modes->is_array() || modes->empty()) return nullptr;
  double target = rateOf(fpsNum, fpsDen);
  auto close = [&](const json& m) {
    // The 0.02 tolerance accepts 2997/100 for 30000/1001 but keeps neighbours apart: 29.97 and 30
    // differ by 0.03, 23.976 and 24 by 0.024.
    return std::fabs(rateOf(jsonIntOr(m, "fpsN", 0), jsonIntOr(m, "fpsD", 1)) - target) < 0.02;
  };
  auto sized = [&](const json& m) { return jsonIntOr(m, "width", 0) == width && jsonIntOr(m, "height", 0) == height; };
  auto lines1080 = [](const json& m) { return jsonIntOr(m, "height", 0) == 1080; };
  const std::function<bool(const json&)> passes[] = {
      [&](const json& m) { return sized(m) && close(m) && !isInterlaced(m); },
      [&](const json& m) { return sized(m) && close(m); },
      [&](const json& m) { return lines1080(m) && close(m); },
      lines1080,
  };
  // Passes form the outer loop, so a later mode that fits an earlier pass beats a mode listed
  // first that fits only a looser one.
  for (const auto& pass : passes)
    for (const json& m : *modes)
      if (pass(m)) return m;
  return modes->front();
}

std::string fpsText(int64_t num, int64_t den) {
  if (den == 0) return "0";
  double x = rateOf(num, den);
  double nearest = std::round(x);
  if (std::fabs(x - nearest) < 1e-9) return std::to_string(static_cast<int64_t>(nearest));
  char buf[64];
  // Two decimals round the rate: 24000/1001 gives "23.98".
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

std::string deckLinkModeLabel(const json& mode, bool closest) {
  std::string size = std::to_string(jsonIntOr(mode, "width", 0)) + "\u00d7" + std::to_string(jsonIntOr(mode, "height", 0));
  std::string name = textOf(mode, "name");
  // A mode without a name shows its size twice, as in "1920×1080 (1920×1080 interlaced, 25 fps)".
  if (name.empty()) name = size;
  std::string label = name + " (" + size + (isInterlaced(mode) ? " interlaced" : "") + ", " +
                      fpsText(jsonIntOr(mode, "fpsN", 0), jsonIntOr(mode, "fpsD", 1)) + " fps)";
  if (closest) label += " \u00b7 closest to Program";
  return label;
}

std::vector<std::string> decklinkPlayoutArgs(const json& settings) {
  // The mode is printed as unsigned 32-bit, so a stored -1 becomes 4294967295. Channel counts
  // below 3 ask for 2, anything higher for 16.
  std::vector<std::string> args = {
      "run",
      "--device", std::to_string(jsonIntOr(settings, "device", 0)),
      "--mode", std::to_string(static_cast<uint32_t>(jsonIntOr(settings, "mode", 0))),
      "--audio", jsonBoolOr(settings, "audio", true) ? "1" : "0",
      "--audio-channels", jsonIntOr(settings, "audioChannels", 2) < 3 ? "2" : "16",
      "--key", "off",
  };
  int64_t offset = jsonIntOr(settings, "audioOffsetMs", 0);
  if (offset != 0) {
    args.push_back("--audio-offset");
    // An offset outside the range is cut to its end: 1500 is sent as 1000 and -800 as -500.
    args.push_back(std::to_string(std::clamp<int64_t>(offset, -500, 1000)));
  }
  std::string id = textOf(settings, "deviceId");
  // Both an empty id and "0" mean no id, which leaves the device index to name the card.
  if (!id.empty() && id != "0") {
    args.push_back("--id");
    args.push_back(id);
  }
  return args;
}

bool isPermanentDeckLinkError(const std::string& code) {
  static const char* const permanent[] = {"E_NO_DRIVER", "E_NO_DEVICE", "E_NO_OUTPUT", "E_MODE",
                                          "E_ARGS",      "E_SPAWN",     "E_VERSION",   "E_BLOCKED",
                                          "E_KEY",       "E_DRIVER_OLD", "E_SHM"};
  // The match is exact and an unlisted code counts as curable; E_BUSY, for one, is not in the
  // list.
  return std::find(std::begin(permanent), std::end(permanent), code) != std::end(permanent);
}

DeckLinkStatus decklinkOutputStatus(const json& settings, const json& status) {
  if (!jsonBoolOr(settings, "enabled", false)) return {"Off", ""};
  if (jsonIntOr(settings, "mode", 0) == 0) return {"Pick a card and a video format", ""};
  std::string state = textOf(status, "state");
  std::string error = textOf(status, "error");
  if (state == "starting") return {"Starting the card\u2026", ""};
  if (state == "restarting") return {"Restarting: " + (error.empty() ? std::string("the output stopped") : error), "error"};
  if (state == "error") return {error.empty() ? std::string("The card could not start") : error, "error"};
  // An unknown or missing state, or a status that is no object, ends here as "Off".
  if (state != "playing") return {"Off", ""};
  std::string card = textOf(status, "device");
  if (card.empty()) card = "the card";
  std::string format = textOf(status, "mode");
  const json* receiving = memberOf(status, "receiving");
  // An explicit false is needed; when "receiving" is missing the full line below is built.
  if (receiving && receiving->is_boolean() && !receiving->get<bool>())
    return {"On air on " + card + " (" + format + "): waiting for Program, sending black", "playing"};

  std::vector<std::string> parts;
  if (jsonBoolOr(status, "audio", false)) {
    int64_t channels = jsonIntOr(status, "channels", 2);
    parts.push_back(channels < 3 ? std::string("audio stereo") : "audio " + std::to_string(channels) + " ch");
  } else {
    parts.push_back("video only");
  }
  std::string part;
  // Late 1 and dropped 2 read as "3 late frames"; a sum of 0 adds nothing.
  if (plural("late frame", jsonIntOr(status, "late", 0) + jsonIntOr(status, "dropped", 0), part) != 0) parts.push_back(part);
  if (plural("frame", jsonIntOr(status, "skipped", 0) + jsonIntOr(status, "repeated", 0), part) != 0)
    parts.push_back(part + " repeated or skipped");
  else
    parts.push_back("every frame in step");
  const json* reference = memberOf(status, "reference");
  // Three outcomes: locked, free-running, and no mention at all when the report has no boolean.
  if (reference && reference->is_boolean()) {
    if (reference->get<bool>()) {
      std::string mode = textOf(status, "referenceMode");
      parts.push_back("locked to reference" + (mode.empty() ? std::string() : " (" + mode + ")"));
    } else {
      parts.push_back("no reference (free-running)");
    }
  }
  const json* temperature = memberOf(status, "temperature");
  // The degrees are cut, not rounded: 80.7 shows as 80.
  if (temperature && temperature->is_number() && temperature->get<double>() >= 80)
    parts.push_back("card at " + std::to_string(static_cast<int64_t>(temperature->get<double>())) + " \u00b0C");

  std::string text = "On air: " + format + " on " + card;
  for (const std::string& p : parts) text += " \u00b7 " + p;
  return {text, "playing"};
}

std::string avSyncText(int64_t offsetMs) {
  if (offsetMs == 0) return "In sync";
  if (offsetMs > 0) return "Sound " + std::to_string(offsetMs) + " ms later";
  // The sign picks the words, so the number itself is shown positive.
  return "Picture " + std::to_string(-offsetMs) + " ms later";
}

}  // namespace tavonel::platform
