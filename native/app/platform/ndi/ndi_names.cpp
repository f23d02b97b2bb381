/*
 * Reads single settings of an output entry and falls back to a usable value where one is missing
 * or unknown. Sizes come out even, and the largest Program request is chosen by area among those
 * somebody receives.
 */
#include "app/platform/ndi/ndi_names.h"

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"

namespace tavonel::platform {

std::string ndiSourceName(const nlohmann::json& entry) {
  const std::string raw = jsonStringOr(entry, "name", "Tavonel");
  const char* blank = " \t\r\n";
  const size_t first = raw.find_first_not_of(blank);
  // A name of nothing but blanks counts as missing; blanks inside a name stay.
  if (first == std::string::npos) return "Tavonel";
  return raw.substr(first, raw.find_last_not_of(blank) - first + 1);
}

std::pair<int32_t, int32_t> ndiOutputSize(const nlohmann::json& entry, int32_t programWidth, int32_t programHeight) {
  const std::string res = jsonStringOr(entry, "res", "match");
  int32_t w = 0, h = 0;
  if (res == "1080") w = 1920, h = 1080;
  else if (res == "720") w = 1280, h = 720;
  else if (res == "540") w = 960, h = 540;
  else if (res == "360") w = 640, h = 360;
  else {
    // "match" and any unknown value follow Program, each side with its own fallback.
    w = programWidth > 0 ? programWidth : 1920;
    h = programHeight > 0 ? programHeight : 1080;
  }
  // Clears the lowest bit: 1367 becomes 1366.
  return {w & ~1, h & ~1};
}

bool ndiShowsProgram(const nlohmann::json& entry) {
  const std::string source = jsonStringOr(entry, "source", "program");
  return source.empty() || source == "program";
}

std::pair<int32_t, int32_t> ndiProgramSize(const std::vector<NdiSizeRequest>& requests) {
  std::pair<int32_t, int32_t> best{0, 0};
  int64_t area = 0;
  for (const NdiSizeRequest& r : requests) {
    if (!r.showsProgram || r.receivers <= 0) continue;
    const int64_t a = static_cast<int64_t>(r.width) * r.height;
    // On equal areas the first request stays; with nobody watching the result is 0 x 0.
    if (a > area) {
      area = a;
      best = {r.width, r.height};
    }
  }
  return best;
}

std::string ndiStatusText(bool on, int32_t receivers) {
  if (!on) return "Off";
  if (receivers > 0) return "On air \u00b7 " + std::to_string(receivers) + " receiver" + (receivers == 1 ? "" : "s");
  return "Waiting for a receiver";
}

}  // namespace tavonel::platform
