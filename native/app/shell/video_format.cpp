/*
 * Turns the settings' video object into a picture size and an exact fractional frame rate, and
 * derives the texts and the monitor rate from those integers. Bad input never fails here: a value
 * that is absent, not a number or out of range gives way to a default. rate() is the shared base
 * of rateLabel and monitorFps, so its handling of the denominator reaches both.
 */
#include "app/shell/video_format.h"

#include <nlohmann/json.hpp>

#include "app/shell/log.h"

#include <cmath>
#include <cstdio>
#include <numeric>
#include <nlohmann/json.hpp>

namespace tavonel {
namespace {

double numberOr(const nlohmann::json& o, const char* key, double fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : fallback;
}

// With the 0.02 used for the NTSC rates, 24 stays a whole rate, as it lies 0.024 from 23.976.
bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

VideoFormat VideoFormat::fromSettings(const nlohmann::json& video) {
  VideoFormat f;
  if (!video.is_object()) return f;
  double w = std::trunc(numberOr(video, "width", 1920));
  double h = std::trunc(numberOr(video, "height", 1080));
  // Checked while still double, so the casts below cannot overflow. Clearing the lowest bit then
  // rounds odd sizes down: 1281 becomes 1280.
  if (w >= 160 && w <= 7680 && h >= 120 && h <= 4320) {
    f.width = static_cast<int32_t>(w) & ~1;
    f.height = static_cast<int32_t>(h) & ~1;
  }
  double fps = numberOr(video, "fps", 30);
  if (!std::isfinite(fps) || fps <= 0 || fps > 1000) {
    f.fpsNum = 30, f.fpsDen = 1;
  } else if (near(fps, 29.97, 0.02) || near(fps, 30000.0 / 1001, 0.02)) {
    f.fpsNum = 30000, f.fpsDen = 1001;
  } else if (near(fps, 59.94, 0.02) || near(fps, 60000.0 / 1001, 0.02)) {
    f.fpsNum = 60000, f.fpsDen = 1001;
  } else if (near(fps, 23.976, 0.02) || near(fps, 24000.0 / 1001, 0.02)) {
    f.fpsNum = 24000, f.fpsDen = 1001;
  } else if (near(fps, std::round(fps), 0.000001)) {
    f.fpsNum = static_cast<int32_t>(std::round(fps)), f.fpsDen = 1;
  } else {
    // Keeps three decimals: 12.5 gives 12500, whose common divisor with 1000 is 500, hence 25/2.
    int64_t r = std::llround(fps * 1000);
    int64_t g = std::gcd(r, int64_t{1000});
    f.fpsNum = static_cast<int32_t>(r / g), f.fpsDen = static_cast<int32_t>(1000 / g);
  }
  return f;
}

double VideoFormat::rate() const { return fpsDen < 1 ? 30.0 : static_cast<double>(fpsNum) / fpsDen; }

std::string VideoFormat::rateLabel() const {
  double r = rate();
  if (near(r, 29.97, 0.02)) return "29.97";
  if (near(r, 59.94, 0.02)) return "59.94";
  if (near(r, 23.976, 0.02)) return "23.976";
  if (fpsDen == 1) return std::to_string(fpsNum);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", r);
  // The decimal point stops the stripping, so "30.000" shrinks to "30." and then "30" without
  // losing its own zero.
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string VideoFormat::label() const {
  // Height alone picks the short form, so an upright 1080x1920 picture is written out in full.
  switch (height) {
    case 480: case 576: case 720: case 1080: case 1440: case 2160:
      return std::to_string(height) + "p" + rateLabel();
    default:
      return std::to_string(width) + "x" + std::to_string(height) + " " + rateLabel();
  }
}

int32_t VideoFormat::monitorFps() const {
  // A rate of 12.5 gives 13, and 59.94 is capped at 30.
  double r = std::round(rate());  // halves away from zero
  if (r < 1) return 1;
  if (r > 30) return 30;
  return static_cast<int32_t>(r);
}

VideoFormat programFormatOf(const nlohmann::json& settings) {
  const nlohmann::json* video = nullptr;
  if (settings.is_object()) {
    const auto v = settings.find("video");
    if (v != settings.end() && v->is_object()) video = &*v;
  }
  // An empty object makes every lookup in fromSettings fall back, which yields the defaults.
  const VideoFormat format = VideoFormat::fromSettings(video ? *video : nlohmann::json::object());
  logInfo("Program: " + format.label() + " (" + std::to_string(format.width) + "x" + std::to_string(format.height) +
          ", " + std::to_string(format.fpsNum) + "/" + std::to_string(format.fpsDen) + " fps)");
  return format;
}

}  // namespace tavonel
