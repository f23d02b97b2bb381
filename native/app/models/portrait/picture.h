#pragma once
// The portrait output's model: the "portrait" settings member, an input's own framing, the effective
// framing of the Program input, and the picture description that tells the engine (and the highlight
// export) which rectangles of landscape Program go where in the 9:16 frame. Everything here is pure.
//
//   jsonNumLenient            a number, or the number a string begins with; else the default
//   readPortraitSettings      the "portrait" member read with its defaults and ranges
//   portraitSettingsToJson    the record written back (without splitAmount)
//   portraitSize              "720" -> 720 x 1280, anything else 1080 x 1920
//   effectivePortraitFraming  an input's own framing when it has one on, else the global one
//   isPortraitDestination     a destination whose "picture" is "portrait"
//   portraitCropRect          the crop window in source pixels for a position, zoom and aspect
//   pipBox                    the inset's box in portrait pixels
//   buildPortraitParts        the description {"bars", "blur", "parts"}, numbers to 5 decimals
//   applyPunchZoom            a framing zoomed in by a punch-in factor about its own middle
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace tavonel::portrait {

// x, y, w, h.
using PortraitRect = std::array<double, 4>;

struct SplitHalf {
  double x = 0, y = 0, zoom = 1.27;
};

struct PortraitInset {
  double x = 0.7, y = -0.3, zoom = 2.2, size = 0.38;
  std::string corner = "br";
};

struct PortraitSettings {
  bool enabled = false;
  bool record = false;
  std::string layout = "crop";
  double x = 0;
  double zoom = 1;
  int32_t bitrate = 6000;  // kbps
  std::string size = "1080";
  SplitHalf a{-1, 0, 1.27};
  SplitHalf b{1, 0, 1.27};
  bool divider = true;
  double splitAmount = 1;  // only tracking moves it
  PortraitInset inset;
};

struct PortraitFraming {
  std::string layout = "crop";
  double x = 0, y = 0, zoom = 1;
  SplitHalf a{-1, 0, 1.27};
  SplitHalf b{1, 0, 1.27};
  bool divider = true;
  double splitAmount = 1;
  PortraitInset inset;
};

double jsonNumLenient(const nlohmann::json& object, const char* key, double fallback);
// The member `key` of an object, or null for a missing member or a value that is not an object.
const nlohmann::json& memberOrNull(const nlohmann::json& object, const char* key);

PortraitSettings readPortraitSettings(const nlohmann::json& portraitMember);
nlohmann::json portraitSettingsToJson(const PortraitSettings& s);
std::pair<int32_t, int32_t> portraitSize(const std::string& size);

// inputSettings: the Program input's settings document, or null when there is no Program input.
PortraitFraming effectivePortraitFraming(const PortraitSettings& s, const nlohmann::json& inputSettings);
bool isPortraitDestination(const nlohmann::json& destination);

PortraitRect portraitCropRect(double W, double H, double aspect, double px, double py, double zoom);
PortraitRect pipBox(double Wd, double Hd, const PortraitInset& inset);

nlohmann::json emptyPortraitParts();
nlohmann::json buildPortraitParts(double W, double H, double Wd, double Hd, const PortraitFraming& f);
PortraitFraming applyPunchZoom(const PortraitFraming& f, double factor, double W, double H, double Wd, double Hd);

}  // namespace tavonel::portrait
