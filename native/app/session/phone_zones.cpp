/*
 * Keeps one fixed table of covered areas per phone app and turns the same tables into JSON for
 * sending. Both functions read the same static lists, so a changed fraction reaches both uses.
 */
#include "app/session/phone_zones.h"

#include <nlohmann/json.hpp>

namespace tavonel {

// The lists are static, so the returned pointers stay valid while the program runs. In each list
// the right column ends where the unlabelled corner begins: 0.40 + 0.48 = 0.88 in the first.
const std::vector<AppZone>* appZones(const std::string& mode) {
  static const std::vector<AppZone> tiktok = {{0, 0, 1, 0.13f, "Header"},
                                              {0.84f, 0.40f, 0.16f, 0.48f, "Buttons"},
                                              {0, 0.70f, 0.84f, 0.30f, "Comments"},
                                              {0.84f, 0.88f, 0.16f, 0.12f, ""}};
  static const std::vector<AppZone> shorts = {{0, 0, 1, 0.08f, "Header"},
                                              {0.84f, 0.50f, 0.16f, 0.36f, "Buttons"},
                                              {0, 0.79f, 0.84f, 0.21f, "Caption / chat"},
                                              {0.84f, 0.86f, 0.16f, 0.14f, ""}};
  static const std::vector<AppZone> reels = {{0, 0, 1, 0.10f, "Header"},
                                             {0.85f, 0.55f, 0.15f, 0.33f, "Buttons"},
                                             {0, 0.78f, 0.85f, 0.22f, "Caption / chat"},
                                             {0.85f, 0.88f, 0.15f, 0.12f, ""}};
  if (mode == "tiktok") return &tiktok;
  if (mode == "shorts") return &shorts;
  if (mode == "reels") return &reels;
  return nullptr;
}

nlohmann::json appZonesJson() {
  // Any label not listed here gets the caption key, so a new label needs its own line.
  auto keyOf = [](const std::string& label) -> std::string {
    if (label.empty()) return "";
    if (label == "Header") return "mon.zoneHeader";
    if (label == "Buttons") return "mon.zoneButtons";
    if (label == "Comments") return "mon.zoneComments";
    return "mon.zoneCaption";
  };
  nlohmann::json out = nlohmann::json::object();
  // Each id must be one that appZones knows, because its result is dereferenced without a null
  // test.
  for (const char* app : {"tiktok", "shorts", "reels"}) {
    nlohmann::json list = nlohmann::json::array();
    for (const AppZone& z : *appZones(app))
      list.push_back({static_cast<double>(z.x), static_cast<double>(z.y), static_cast<double>(z.w),
                      static_cast<double>(z.h), keyOf(z.label)});
    out[app] = std::move(list);
  }
  return out;
}

}  // namespace tavonel
