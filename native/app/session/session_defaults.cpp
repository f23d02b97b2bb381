/*
 * Builds a fresh JSON object on every call, so a caller may edit or move its copy freely;
 * "session" starts as null, not as an object, so readers check its type before looking inside.
 */
#include "app/session/session_defaults.h"

#include <nlohmann/json.hpp>

namespace tavonel {

nlohmann::json defaultSessionJson() {
  using nlohmann::json;
  json d = json::object();
  d["breaks"] = {{"armed", false}, {"list", json::array()}, {"onlyLive", true}};
  d["graphics"] = json::array();
  d["inputTabs"] = json::array();
  d["inputs"] = json::array();
  d["mixer"] = {{"channels", json::array()},
                {"master", {{"monitor", false}, {"mute", false}, {"pos", 0.3}}}};
  d["outputs"] = json::array();
  d["playlists"] = json::array();
  d["previewIndex"] = 1;
  d["programIndex"] = 0;
  d["session"] = nullptr;
  d["switcher"] = {{"fx", "fade"}, {"fxMs", 600}};
  return d;
}

}  // namespace tavonel
