/*
 * Answers questions about an input's effect settings, a JSON object, and writes face-following
 * regions into it. A missing or mistyped number reads as 0, so incomplete settings do not throw
 * there. The two switches for the face finder and the tracker share one rule and differ only in
 * the test put to each region. coverFacesOnce joins the pieces: it looks for a face region that
 * holds a box and, failing that, adds one shaped by faceBoxToRegionRect. No state is kept here;
 * changes land in the JSON passed in.
 */
#include "app/faces/regions.h"

#include <cmath>

#include "app/shell/json_read.h"

namespace tavonel::faces {

using Json = nlohmann::json;

namespace {

double num(const Json& o, const char* key) {
  if (!o.is_object()) return 0;
  const auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : 0;
}

// The rule both switches share: off with shapes off, on with automatic faces, else on while the effects
// are on and some region passes the test.
template <class Test>
bool needs(const Json& fx, Test test) {
  if (!fx.is_object() || shapesAreOff(fx)) return false;
  // Automatic faces count without "enabled" and without a "regions" array, because the finder has
  // to run before the first shape can exist.
  if (!autoFacesType(fx).empty()) return true;
  if (!jsonIsTrue(fx, "enabled")) return false;
  const auto it = fx.find("regions");
  if (it == fx.end() || !it->is_array()) return false;
  for (const Json& r : *it)
    if (test(r)) return true;
  return false;
}

}  // namespace

double clampTo(double v, double lo, double hi) { return v > hi ? hi : v < lo ? lo : v; }

NormRect regionRect(const Json& region) {
  return {num(region, "x"), num(region, "y"), num(region, "w"), num(region, "h")};
}

void setRegionRect(Json& region, const NormRect& r) {
  region["x"] = r.x;
  region["y"] = r.y;
  region["w"] = r.w;
  region["h"] = r.h;
}

bool isFaceFollowRegion(const Json& region) {
  if (!jsonIsTrue(region, "track")) return false;
  const auto it = region.find("follow");
  return it != region.end() && it->is_string() && it->get_ref<const std::string&>() == "face";
}

bool regionCoversBox(const Json& region, const NormRect& b) {
  const NormRect r = regionRect(region);
  return std::fabs(r.cx() - b.cx()) < 0.75 * r.w && std::fabs(r.cy() - b.cy()) < 0.75 * r.h;
}

NormRect faceBoxToRegionRect(const NormRect& b) {
  NormRect r;
  // The 0.9 caps leave the clamps below a range of at least 0.1. A 0.1 x 0.1 box at (0.2, 0.2)
  // becomes 0.16 x 0.18 at (0.17, 0.152): centred across, and raised by 0.08 of the box's height.
  r.w = std::min(1.6 * b.w, 0.9);
  r.h = std::min(1.8 * b.h, 0.9);
  r.x = clampTo(b.x + b.w / 2 - r.w / 2, 0, 1 - r.w);
  r.y = clampTo(b.y + b.h / 2 - 0.08 * b.h - r.h / 2, 0, 1 - r.h);
  return r;
}

bool shapesAreOff(const Json& fx) { return jsonIsTrue(fx, "shapesOff"); }

std::string autoFacesType(const Json& fx) {
  if (!fx.is_object()) return {};
  const auto it = fx.find("autoFaces");
  if (it == fx.end() || !it->is_string()) return {};
  const std::string& v = it->get_ref<const std::string&>();
  return v == "blur" || v == "pixelate" || v == "solid" ? v : std::string();
}

bool needsFaceFinder(const Json& fx) { return needs(fx, [](const Json& r) { return isFaceFollowRegion(r); }); }

bool needsRegionTracking(const Json& fx) { return needs(fx, [](const Json& r) { return jsonIsTrue(r, "track"); }); }

int coverFacesOnce(Json& fx, const std::vector<NormRect>& boxes, const std::string& type) {
  if (!fx.is_object()) fx = Json::object();
  if (!fx.contains("regions") || !fx["regions"].is_array()) fx["regions"] = Json::array();
  // This happens even when every box is already held and no region is added, so existing face
  // regions take effect too.
  if (!boxes.empty()) fx["enabled"] = true;
  Json& regions = fx["regions"];
  int count = 0;
  for (const NormRect& b : boxes) {
    const double cx = b.cx(), cy = b.cy();
    bool held = false;
    // Regions added for earlier boxes are searched as well, so two boxes with nearly the same
    // centre get one region.
    for (const Json& r : regions) {
      if (!isFaceFollowRegion(r)) continue;
      const NormRect rr = regionRect(r);
      if (std::fabs(rr.cx() - cx) < rr.w / 2 && std::fabs(rr.cy() - cy) < rr.h / 2) held = true;
    }
    if (held) continue;
    const NormRect nr = faceBoxToRegionRect(b);
    regions.push_back({{"type", type}, {"shape", "ellipse"}, {"x", nr.x}, {"y", nr.y}, {"w", nr.w}, {"h", nr.h},
                       {"strength", 0.6}, {"color", "#000000"}, {"opacity", 1}, {"track", true}, {"follow", "face"}});
    ++count;
  }
  if (count > 0) fx["enabled"] = true;
  return count;
}

}  // namespace tavonel::faces
