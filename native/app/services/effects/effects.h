#pragma once
// The effect models as the rest of the program reaches them: an input's look and feed effects as the
// engine's "source_fx" command, the .cube tables and mask pictures it carries, how a look frames its
// picture, and the automatic settings read from a small picture.
//
// The service's other headers are its inside: they include this one, and no other folder does.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// An input's picture effects as the engine takes them: the feed editor's grade, key and regions ("fx")
// and the input settings' look ("look": adjustments, colour correction, keys, framing and the effect
// stack) become one "source_fx" command for one engine source.
//
//   sourceFxCommand(id, settings, masks)   the command for one source id
//   buildFx(fx) / buildEffectChain(look, masks)    its "fx" and "look" values, or null
//   regionEntries(fx)                      the regions the engine fills
//   hexToRgb(value) / jsonTruthy(value)    the shared reading rules
//   isEmptyFx(command)                     no grade or key, no regions, no look and no delay
//
// The command also carries the input's picture delay (pictureDelayMs, session/input.h).
namespace tavonel::effects {

// A mask picture as the engine takes it: straight RGBA8 rows in standard base64, and the key that names
// those bytes in the engine's texture cache.
struct Mask {
  std::string key;
  uint32_t width = 0, height = 0;
  std::string data;
};

// Takes a mask's data URL and fills the mask; false when the picture cannot be used.
using MaskResolver = std::function<bool(const std::string& dataUrl, Mask& out)>;

bool jsonTruthy(const nlohmann::json& v);
nlohmann::json hexToRgb(const nlohmann::json& v);
nlohmann::json regionEntries(const nlohmann::json& fx);
nlohmann::json buildFx(const nlohmann::json& fx);
nlohmann::json buildEffectChain(const nlohmann::json& look, const MaskResolver& masks);
nlohmann::json sourceFxCommand(const std::string& sourceId, const nlohmann::json& settings, const MaskResolver& masks);
bool isEmptyFx(const nlohmann::json& command);

}  // namespace tavonel::effects

// Automatic settings from an input's small picture (RGBA bytes, rows without padding; alpha unread):
// white balance, black and white points, per-channel lift and gain, and the average colour around a
// clicked point. A missing picture or one of no pixels gives no result (the empty text for the colour).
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

// How an input's look frames its picture into the output picture, as the main program needs it: whether
// the look frames it at all, the crop rectangle in source pixels, and the source point under a point of
// the framed picture (a click on the preview). The engine frames the source the same way: crop, mirror
// inside the crop, fit by the aspect mode, scale by the zoom about the centre, rotate clockwise, then
// move the centre by the pan.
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

// The pictures and tables an input's effect stack carries inside its settings: 3D colour look-up tables
// read from .cube files, and mask pictures as base64 data URLs, decoded once each for the engine.
//
//   parseCubeLut(name, text, lut, error)   a .cube file's table, cut down to at most 33 points per axis
//   decodeDataUrl(text) / maskKey(text)     the bytes of a base64 PNG, JPEG or WebP data URL (none for any
//                                           other text); the short key naming it
//   MaskCache::resolve(url, mask)           the mask resolver of the whole run
namespace tavonel::effects {

inline constexpr const char* kLut1dRefused = "1D LUTs are not supported — use a 3D .cube LUT.";
inline constexpr const char* kLutInvalid = "Not a valid 3D .cube LUT.";
inline constexpr int kMaskLongestSide = 1024;
// A mask picture wider or taller than this is refused before it is decoded (an 8K picture is the
// largest a mask of a production needs; a larger one would take gigabytes to decode).
inline constexpr int kMaskLargestSource = 8192;

bool parseCubeLut(const std::string& fileName, const std::string& text, nlohmann::json& lut, std::string& error);
std::vector<uint8_t> decodeDataUrl(const std::string& text);
std::string maskKey(const std::string& dataUrl);

class MaskCache {
 public:
  bool resolve(const std::string& dataUrl, Mask& out);
  size_t size() const { return cache_.size(); }

 private:
  std::map<std::string, Mask> cache_;  // width 0: unusable
};

}  // namespace tavonel::effects
