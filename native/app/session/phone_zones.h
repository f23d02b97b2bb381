#pragma once
// The screen zones the phone apps cover over a portrait picture with their own header, buttons and
// comments, as fractions of the picture: the portrait monitor's guides draw them and the web remote
// is sent them, so both show the same zones.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

struct AppZone {
  float x = 0, y = 0, w = 0, h = 0;
  std::string label;
};
// The four zones of "tiktok", "shorts" or "reels"; null for any other id.
const std::vector<AppZone>* appZones(const std::string& mode);
// Every app's zones as [x, y, w, h, label key] by app id, as the web remote reads them.
nlohmann::json appZonesJson();

}  // namespace tavonel
