/*
 * Builds new shapes as JSON objects, reads and writes their follow mode, and finds a selected
 * shape again after the list has changed. Both builders step each new shape away from the last by
 * the number already in the list, so shapes added in a row don't hide one another at first. A
 * selection is taken with regionKeyAt while the index is still right, and regionIndexOf turns it
 * back into an index against the later list.
 */
#include "app/models/feed/region.h"
#include "app/shell/json_read.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tavonel::ui {

using nlohmann::json;

namespace {

// The size of a JSON object is its member count, so anything but an array has to count as no
// shapes.
size_t count(const json& regions) { return regions.is_array() ? regions.size() : 0; }

}  // namespace

std::string regionTypeLabel(const std::string& type) {
  if (type == "blur") return "Blur";
  if (type == "pixelate") return "Pixelate";
  if (type == "solid") return "Cover";
  return "Shape";
}

int regionTypeIcon(const std::string& type) {
  if (type == "blur") return 50;
  if (type == "pixelate") return 65;
  return 83;
}

const std::vector<std::pair<std::string, std::string>>& regionShapes() {
  static const std::vector<std::pair<std::string, std::string>> shapes{{"rect", "Rectangle"},
                                                                       {"rounded", "Rounded"},
                                                                       {"ellipse", "Ellipse"},
                                                                       {"triangle", "Triangle"},
                                                                       {"diamond", "Diamond"}};
  return shapes;
}

json newRegion(const std::string& type, double w, double h, double x0, double y0, const json& regions) {
  const double n = static_cast<double>(count(regions));
  // The upper bound is held at 0 because std::clamp needs its bounds in order, and 1 - w is
  // negative for a box wider than the picture. With w 0.3, x0 0.35 and ten shapes, 0.75 is pulled
  // back to 0.7, so the box ends at the right edge.
  return {{"x", std::clamp(x0 + 0.04 * n, 0.0, std::max(0.0, 1 - w))},
          {"y", std::clamp(y0 + 0.04 * n, 0.0, std::max(0.0, 1 - h))},
          {"w", w},
          {"h", h},
          {"shape", w > 0.2 ? "rect" : "ellipse"},
          {"type", type},
          {"strength", 0.6},
          {"color", "#000000"},
          {"opacity", 1},
          {"track", false},
          {"follow", "face"}};
}

json feedNewRegion(const std::string& type, const json& regions) {
  // The step stops at six shapes: 0.35 + 6 * 0.05 = 0.65, where a box of 0.3 ends at 0.95. Later
  // shapes all start at that same place.
  const float p = std::min(0.35f + 0.05f * static_cast<float>(count(regions)), 0.65f);
  return {{"type", type},    {"shape", "rect"},    {"x", static_cast<double>(p)},
          {"y", static_cast<double>(p)}, {"w", 0.3}, {"h", 0.3},
          {"strength", 0.6}, {"color", "#000000"}, {"opacity", 1},
          {"track", false},  {"follow", "face"}};
}

std::string regionMode(const json& region) {
  if (!jsonIsTrue(region, "track")) return "still";
  return jsonStringOr(region, "follow", "object") == "face" ? "face" : "object";
}

bool writeRegionMode(json& region, const std::string& mode) {
  if (!region.is_object()) return false;
  if (mode == "still") {
    region["track"] = false;
    return true;
  }
  // Checked before anything is written, so an unknown mode leaves the region as it was.
  if (mode != "face" && mode != "object") return false;
  region["track"] = true;
  region["follow"] = mode;
  return true;
}

bool isAutoRegion(const json& region) { return jsonIsTrue(region, "auto"); }

RegionKey regionKeyAt(const json& regions, int index) {
  RegionKey k;
  if (!regions.is_array() || index < 0 || static_cast<size_t>(index) >= regions.size()) return k;
  const json& r = regions[static_cast<size_t>(index)];
  k.valid = true;
  if (isAutoRegion(r)) {
    k.automatic = true;
    k.aid = jsonStringOr(r, "aid", "");
    return k;
  }
  // Counts only own shapes before the index. In the list automatic, own, automatic, own, index 3
  // gives ownOrdinal 1 and ownCount 2.
  k.ownOrdinal = 0;
  for (int i = 0; i < index; ++i)
    if (!isAutoRegion(regions[static_cast<size_t>(i)])) ++k.ownOrdinal;
  for (const json& e : regions) k.ownCount += isAutoRegion(e) ? 0 : 1;
  return k;
}

int regionIndexOf(const json& regions, const RegionKey& key) {
  if (!key.valid || !regions.is_array()) return -1;
  if (!key.automatic) {
    int now = 0;
    for (const json& e : regions) now += isAutoRegion(e) ? 0 : 1;
    // Fewer own shapes than before means one was removed, and the ordinal could now point at a
    // neighbour. More is fine, since new ones go at the end.
    if (now < key.ownCount) return -1;
  }
  int own = 0;
  for (size_t i = 0; i < regions.size(); ++i) {
    const json& r = regions[i];
    if (isAutoRegion(r)) {
      // An automatic shape without an aid can't be told from another such shape, so an empty aid
      // matches nothing.
      if (key.automatic && !key.aid.empty() && jsonStringOr(r, "aid", "") == key.aid) return static_cast<int>(i);
      continue;
    }
    if (!key.automatic && own++ == key.ownOrdinal) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tavonel::ui
