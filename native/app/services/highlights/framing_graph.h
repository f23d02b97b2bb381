#pragma once
// Portrait clips and thumbnails cut from a landscape source: the mark's "framing" object read back
// into the portrait framing record, and the portrait description made of it (src and dst rectangles
// of each part, the blurred background, the bars) turned into one ffmpeg filter graph that composes
// the 9:16 picture from input "[0:v]" into "[v]".
//
//   framingLayout         the mark's framing (or null) as a framing record, values held in range
//   framingToJson         the framing record as a mark stores it
//   highlightFilterGraph  the portrait description as a filter graph for one output size
//   arrayNumber           element i of an array as a number, else 0
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/models/portrait/picture.h"

namespace tavonel::highlights {

using portrait::PortraitFraming;
using portrait::SplitHalf;

PortraitFraming framingLayout(const nlohmann::json& framing);
SplitHalf framingPoint(const nlohmann::json& value, SplitHalf defaults);
nlohmann::json framingToJson(const PortraitFraming& framing);
std::string highlightFilterGraph(const nlohmann::json& description, double sourceWidth, double sourceHeight,
                                 int outputWidth, int outputHeight);
double arrayNumber(const nlohmann::json& value, size_t index);

}  // namespace tavonel::highlights
