/*
 * Measures RGBA pixels and turns the result into correction values or a colour text. The white
 * balance averages the mid-bright pixels, while the black/white points and the lift and gain build
 * 256-level histograms and ask levelAt for the levels near both ends. There, count is in pixels,
 * so the buffer must hold four times as many bytes. No state is kept between calls.
 */
#include "app/services/effects/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavonel::effects {

namespace {

// Halves go up for negatives too: -2.5 gives -2, where std::round would give -3.
int roundHalfUp(double v) { return int(std::floor(v + 0.5)); }
double luma(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// The first level at which the running count of the histogram reaches `share` of `count`; 255 if never.
int levelAt(const int64_t (&bins)[256], int64_t count, double share) {
  int64_t run = 0;
  for (int i = 0; i < 256; ++i) {
    run += bins[i];
    if (double(run) >= share * double(count)) return i;
  }
  return 255;
}

}  // namespace

std::optional<std::array<int, 3>> autoWhiteBalance(const uint8_t* rgba, int64_t count) {
  if (!rgba || count <= 0) return std::nullopt;
  double sum[3] = {0, 0, 0};
  int64_t kept = 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* p = rgba + i * 4;
    const double l = luma(p) / 255;
    // Very dark and nearly clipped pixels say little about a colour cast, so they stay out of the
    // means.
    if (l < 0.15 || l > 0.95) continue;
    for (int c = 0; c < 3; ++c) sum[c] += p[c];
    ++kept;
  }
  // An all-black or all-white picture keeps no pixel, and the means would divide by zero.
  if (kept == 0) return std::nullopt;
  double mean[3];
  for (int c = 0; c < 3; ++c) mean[c] = sum[c] / double(kept) / 255;
  const double m = (mean[0] + mean[1] + mean[2]) / 3;
  std::array<int, 3> out{};
  // Means of 0.5, 0.4 and 0.3 have m = 0.4 and give -20, 0 and 20.
  for (int c = 0; c < 3; ++c) out[size_t(c)] = roundHalfUp(std::clamp((m - mean[c]) * 200, -100.0, 100.0));
  return out;
}

std::optional<BlackWhite> autoBlackWhite(const uint8_t* rgba, int64_t count) {
  if (!rgba || count <= 0) return std::nullopt;
  int64_t bins[256] = {};
  for (int64_t i = 0; i < count; ++i) ++bins[std::clamp(roundHalfUp(luma(rgba + i * 4)), 0, 255)];
  // The limits hold for flat pictures: all black gives 0 and 55, all white 200 and 255.
  return BlackWhite{std::min(levelAt(bins, count, 0.005), 200), std::max(levelAt(bins, count, 0.995), 55)};
}

std::optional<LiftGain> autoLiftGain(const uint8_t* rgba, int64_t count) {
  if (!rgba || count <= 0) return std::nullopt;
  LiftGain out;
  for (int c = 0; c < 3; ++c) {
    int64_t bins[256] = {};
    for (int64_t i = 0; i < count; ++i) ++bins[rgba[i * 4 + c]];
    const double e = levelAt(bins, count, 0.01) / 255.0;
    // Keeping t at least 0.2 above e keeps the gain's divisor off zero. With e = 0.2 and t = 0.8,
    // lift is -50 and gain 33.
    const double t = std::max(levelAt(bins, count, 0.99) / 255.0, e + 0.2);
    out.lift[size_t(c)] = roundHalfUp(std::clamp(-e / (1 - e) * 200, -100.0, 100.0));
    out.gain[size_t(c)] = roundHalfUp(std::clamp(((1 - e) / (t - e) - 1) * 100, -100.0, 100.0));
  }
  return out;
}

std::string averageColourHex(const uint8_t* rgba, int width, int height, double fx, double fy) {
  if (!rgba || width <= 0 || height <= 0) return "";
  // The square slides inwards at an edge instead of shrinking: width 100 and fx 1 give columns 95
  // to 99. Under 5 pixels wide, it starts at 0 and the loop bound cuts it.
  const int x0 = std::clamp(roundHalfUp(width * fx) - 2, 0, std::max(width - 5, 0));
  const int y0 = std::clamp(roundHalfUp(height * fy) - 2, 0, std::max(height - 5, 0));
  double sum[3] = {0, 0, 0};
  int n = 0;
  for (int y = y0; y < std::min(y0 + 5, height); ++y)
    for (int x = x0; x < std::min(x0 + 5, width); ++x) {
      const uint8_t* p = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
      ++n;
    }
  int v[3];
  for (int c = 0; c < 3; ++c) v[c] = std::clamp(roundHalfUp(sum[c] / n), 0, 255);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", v[0], v[1], v[2]);
  return text;
}

}  // namespace tavonel::effects
