#pragma once
// The pictures and tables an input's effect stack carries inside its settings: 3D colour look-up tables
// read from .cube files, and mask pictures as base64 data URLs, decoded once each for the engine.
//
//   parseCubeLut(name, text, lut, error)   a .cube file's table, cut down to at most 33 points per axis
//   decodeDataUrl(text) / maskKey(text)     the bytes of a base64 PNG, JPEG or WebP data URL (none for any
//                                           other text); the short key naming it
//   MaskCache::resolve(url, mask)           the mask resolver of the whole run
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/effects/source_fx.h"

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
