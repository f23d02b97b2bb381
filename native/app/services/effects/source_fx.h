#pragma once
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
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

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
