#pragma once
// One shape that hides or covers part of an input's picture: an element of the input's fx.regions.
// Operators see them as "shapes": blur, pixelate or cover ("solid"), in a box given as fractions of
// the picture (origin top left), staying still or following a face or an object.
//
//   regionTypeLabel / regionTypeIcon (type)   "Blur" 50, "Pixelate" 65, "Cover" 83 ("Shape" for others)
//   regionShapes ()                          the five outlines as {value, label}, in menu order
//   newRegion (type, w, h, x0, y0, regions)  a shape as the Track section adds it
//   feedNewRegion (type, regions)            a shape as the feed editor adds it
//   regionMode / writeRegionMode             the one choice of "still", "face" and "object"
//   isAutoRegion (element)                   a shape the automatic face hiding owns
//   RegionKey, regionKeyAt, regionIndexOf    a selection that survives automatic shapes coming and going
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui {

inline constexpr const char* kFollowHoverText =
    "Follows a face: it keeps on the person under it.\nFollows an object: it locks onto the picture under it (a "
    "logo, a sign) and moves with it.";

std::string regionTypeLabel(const std::string& type);
int regionTypeIcon(const std::string& type);
const std::vector<std::pair<std::string, std::string>>& regionShapes();

nlohmann::json newRegion(const std::string& type, double w, double h, double x0, double y0,
                         const nlohmann::json& regions);
nlohmann::json feedNewRegion(const std::string& type, const nlohmann::json& regions);

// "still" while `track` is not true, "face" while it follows a face, else "object".
std::string regionMode(const nlohmann::json& region);
// "still" writes only track false; a follow mode writes track true and follow. False for another text.
bool writeRegionMode(nlohmann::json& region, const std::string& mode);

bool isAutoRegion(const nlohmann::json& region);

// Which shape is selected, told apart from the automatic ones that come and go between frames: an
// automatic shape by its `aid`, an own shape by its place among the own shapes (new ones only go at the
// end). When own shapes were taken away elsewhere the place can no longer be trusted: the key names none.
struct RegionKey {
  bool valid = false;
  bool automatic = false;
  std::string aid;
  int ownOrdinal = -1;
  int ownCount = 0;  // own shapes when the key was taken
};
RegionKey regionKeyAt(const nlohmann::json& regions, int index);
// The index the key names now; -1 when that shape is gone.
int regionIndexOf(const nlohmann::json& regions, const RegionKey& key);

}  // namespace tavonel::ui
