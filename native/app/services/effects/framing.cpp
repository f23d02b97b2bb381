/*
 * Reads the framing members of a look and maps a clicked point back to the source picture.
 * previewToSource takes the crop from cropRect, and only if hasCustomFraming says so undoes pan,
 * rotation, zoom and fit, in that order, the reverse of how the picture was framed. Missing or
 * unusable numbers fall back to neutral values, so a partial look still works.
 */
#include "app/services/effects/effects.h"
#include "app/services/effects/finite_number.h"
#include "app/shell/json_read.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel::effects {

using Json = nlohmann::json;

namespace {

std::string aspectOf(const Json& look) {
  const Json& a = jsonMember(look, "aspect");
  const std::string s = a.is_string() ? a.get<std::string>() : std::string();
  return s == "letterbox" || s == "stretch" || s == "crop" ? s : std::string("source");
}

}  // namespace

bool hasCustomFraming(const Json& look) {
  if (!look.is_object()) return false;
  if (aspectOf(look) != "source") return true;
  const Json& p = jsonMember(look, "pos");
  if (!p.is_object()) return false;
  // Scales are neutral at 1, pan and rotation at 0, so a look that spells out the defaults is not
  // framed. Crop and mirror alone do not count as framing either.
  for (const char* k : {"zoom", "zx", "zy"})
    if (finiteOr(jsonMember(p, k), 1) != 1) return true;
  for (const char* k : {"px", "py", "rot"})
    if (finiteOr(jsonMember(p, k), 0) != 0) return true;
  return false;
}

CropRect cropRect(const Json& look, double W, double H) {
  const Json& crop = jsonMember(jsonMember(look, "pos"), "crop");
  auto at = [&](size_t i) -> const Json& {
    static const Json none;
    return crop.is_array() && i < crop.size() ? crop[i] : none;
  };
  const double left = std::min(std::max(finiteOr(at(0), 0), 0.0), W - 2);
  const double top = std::min(std::max(finiteOr(at(1), 0), 0.0), H - 2);
  double right = W, bottom = H;
  // Zero or missing means the picture's own edge. An edge left of the crop's start is pushed out
  // to a width of 2: left 100 and right 50 give right 102.
  if (const double r = finiteOr(at(2), 0); r > 0) right = std::min(std::max(r, left + 2), W);
  if (const double b = finiteOr(at(3), 0); b > 0) bottom = std::min(std::max(b, top + 2), H);
  return CropRect{left, top, right - left, bottom - top};
}

std::optional<SourcePoint> previewToSource(const Json& look, double W, double H, double u, double v, double FW,
                                           double FH) {
  const CropRect c = cropRect(look, W, H);
  double g = u, h = v;
  if (hasCustomFraming(look)) {
    const std::string aspect = aspectOf(look);
    double fw = FW, fh = FH;
    if (aspect != "stretch") {
      // "crop" covers the frame, the others fit inside it: a 1000 x 1000 crop in 1920 x 1080
      // scales by 1.92 or by 1.08.
      const double k = aspect == "crop" ? std::max(FW / c.w, FH / c.h) : std::min(FW / c.w, FH / c.h);
      fw = c.w * k, fh = c.h * k;
    }
    const Json& p = jsonMember(look, "pos");
    const double zoom = finiteOr(jsonMember(p, "zoom"), 1);
    double sx = zoom * finiteOr(jsonMember(p, "zx"), 1), sy = zoom * finiteOr(jsonMember(p, "zy"), 1);
    // A zero scale could not be divided out below, so it reads as 1.
    if (sx == 0) sx = 1;
    if (sy == 0) sy = 1;
    // Pan counts in half frames, and a positive py moves up although v grows downwards.
    const double cx = FW / 2 + finiteOr(jsonMember(p, "px"), 0) * FW / 2, cy = FH / 2 - finiteOr(jsonMember(p, "py"), 0) * FH / 2;
    const double dx = u * FW - cx, dy = v * FH - cy;
    // The negative angle undoes the clockwise turn.
    const double a = -finiteOr(jsonMember(p, "rot"), 0) * M_PI / 180;
    const double xr = std::cos(a) * dx - std::sin(a) * dy, yr = std::sin(a) * dx + std::cos(a) * dy;
    g = (fw / 2 + xr / sx) / fw;
    h = (fh / 2 + yr / sy) / fh;
  }
  // Written as a negated range test so that NaN also counts as off the picture.
  if (!(g >= 0 && g <= 1 && h >= 0 && h <= 1)) return std::nullopt;
  // The mirror acts inside the crop, so it is undone before the crop's offset is added.
  if (jsonMember(look, "mirror") == true) g = 1 - g;
  return SourcePoint{(c.w * g + c.x) / W, (c.h * h + c.y) / H};
}

}  // namespace tavonel::effects
