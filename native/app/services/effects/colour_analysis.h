#pragma once
// Automatic settings from an input's small picture (RGBA bytes, rows without padding; alpha unread):
// white balance, black and white points, per-channel lift and gain, and the average colour around a
// clicked point. A missing picture or one of no pixels gives no result (the empty text for the colour).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tavonel::effects {

struct BlackWhite {
  int black = 0, white = 255;
};
struct LiftGain {
  std::array<int, 3> lift{}, gain{};
};

std::optional<std::array<int, 3>> autoWhiteBalance(const uint8_t* rgba, int64_t count);
std::optional<BlackWhite> autoBlackWhite(const uint8_t* rgba, int64_t count);
std::optional<LiftGain> autoLiftGain(const uint8_t* rgba, int64_t count);
// "#rrggbb" of the at most 5 x 5 square around (fx, fy), fractions of the picture.
std::string averageColourHex(const uint8_t* rgba, int width, int height, double fx, double fy);

}  // namespace tavonel::effects
