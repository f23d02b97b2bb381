#pragma once
// How an input's look frames its picture into the output picture, as the main program needs it: whether
// the look frames it at all, the crop rectangle in source pixels, and the source point under a point of
// the framed picture (a click on the preview). The engine frames the source the same way: crop, mirror
// inside the crop, fit by the aspect mode, scale by the zoom about the centre, rotate clockwise, then
// move the centre by the pan.
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::effects {

struct CropRect {
  double x = 0, y = 0, w = 0, h = 0;  // source pixels
};

struct SourcePoint {
  double x = 0, y = 0;  // fractions of the source picture
};

bool hasCustomFraming(const nlohmann::json& look);
CropRect cropRect(const nlohmann::json& look, double width, double height);
// (u, v) are fractions of the frame (frameW x frameH, the Program size) when the look frames the
// picture, else fractions of the crop shown alone. None when the point is off the picture.
std::optional<SourcePoint> previewToSource(const nlohmann::json& look, double width, double height, double u, double v,
                                           double frameW, double frameH);

}  // namespace tavonel::effects
