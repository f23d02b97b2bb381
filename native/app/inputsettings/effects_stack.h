#pragma once
// The Effects section's stack: the ordered effects of a look ("effects": blur, sharpen, LUT, mask,
// vignette, mirror/flip) with the one selected in the list, and the files a LUT or mask effect carries.
// Members of another type than expected (a project written by hand) read as their defaults and
// elements that are not objects are passed over, so such a project opens the section as it is.
//
//   newEffect (type)                 a new effect with a fresh id ("fx" + monotonic ms + 4 random hex
//                                    digits) and its parameters; null for an unknown type
//   effectTitle (type)               "Gaussian blur", ..., "Effect" for an unknown type
//   effectSummary (effect)           the list's right-hand text: "8px", "H + V", the file's name, "No file"
//   effectOn (effect)                a missing "on" counts as on
//   syncEffectSelection (selected, effects)   keeps `selected` (an effect's id) naming an effect of the
//                                    list (else the first); the selected index, -1 for none
//   addEffect / moveSelectedEffect / removeEffect   the list card's edits, each keeping the selection
//   loadEffectFile (app, effect, isLut, path)       a .cube file or a mask picture read into the effect
//                                    ("lut" or "mask"); false after a notice when the file is not usable
//
// Interface thread only.
#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

inline constexpr size_t kLargestEffectFile = 64u << 20;   // larger files are refused
inline constexpr size_t kLargestStoredPicture = 4u << 20;  // larger pictures are stored as a JPEG
inline constexpr int kMaskPictureSide = 1280;              // ... of at most this many pixels a side
inline constexpr float kMaskJpegQuality = 0.92f;

nlohmann::json newEffect(const std::string& type);
const char* effectTitle(const std::string& type);
std::string effectSummary(const nlohmann::json& effect);
bool effectOn(const nlohmann::json& effect);
int syncEffectSelection(std::string& selected, const nlohmann::json& effects);
void addEffect(std::string& selected, nlohmann::json& effects, const std::string& type);
void moveSelectedEffect(std::string& selected, nlohmann::json& effects, int direction);
void removeEffect(std::string& selected, nlohmann::json& effects, int index);
bool loadEffectFile(AppState& app, nlohmann::json& effect, bool isLut, const std::string& path);

}  // namespace tavonel::ui
