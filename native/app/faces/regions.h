#pragma once
// The small rules every user of an input's effect regions shares ("fx"."regions"): a region's
// rectangle, which regions follow a face, the rectangle that covers a found face, whether an input's
// picture must go to the face finder or the tracker, and covering every face in shot now.
//
//   regionRect / setRegionRect   "x", "y", "w", "h" (missing or mistyped: 0)
//   isFaceFollowRegion           "track" true and "follow" exactly "face"
//   regionCoversBox              centres closer than 3/4 of the region's own size on both axes
//   faceBoxToRegionRect          a face box widened, heightened and raised to cover hair and chin
//   shapesAreOff / autoFacesType "shapesOff" true; "autoFaces" when it is "blur", "pixelate" or "solid"
//   needsFaceFinder / needsRegionTracking   whether the input takes part in the face pass, and why
//   coverFacesOnce               one face-following region on every box no face region holds yet
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::faces {

struct NormRect {
  double x = 0, y = 0, w = 0, h = 0;
  double cx() const { return x + w / 2; }
  double cy() const { return y + h / 2; }
};

NormRect regionRect(const nlohmann::json& region);
void setRegionRect(nlohmann::json& region, const NormRect& r);
bool isFaceFollowRegion(const nlohmann::json& region);
bool regionCoversBox(const nlohmann::json& region, const NormRect& box);
NormRect faceBoxToRegionRect(const NormRect& box);
bool shapesAreOff(const nlohmann::json& fx);
std::string autoFacesType(const nlohmann::json& fx);
bool needsFaceFinder(const nlohmann::json& fx);
bool needsRegionTracking(const nlohmann::json& fx);
// How many regions it added; fx is made an object with a "regions" array when it is not one.
int coverFacesOnce(nlohmann::json& fx, const std::vector<NormRect>& boxes, const std::string& type);

// clamp(v, 0, u) as the region rules use it: u above, 0 below.
double clampTo(double v, double lo, double hi);

}  // namespace tavonel::faces
