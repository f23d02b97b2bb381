#pragma once
// Monitor scopes: a monitor's overlay settings and their saved form, the scope images built on the CPU
// from a 256 x 144 RGBA picture (waveform, RGB parade, vectorscope), and their drawing with graticules
// over a monitor together with the safe-area guide and the two overlay buttons.
//
//   scopeModes, scopeBaseMode, scopeOverPicture, vectorscopeTargets, intensity
//   sampleScopePicture (pixels)                   the 256 x 144 picture a scope is built from
//   buildWaveformImage / buildVectorscopeImage    the images the frame loop uploads as textures
//   accumulateWaveform                            one panel of a waveform image
//   readMonitorOverlay / monitorOverlayJson       the "monitorOverlays" member of the settings
//   ScopeTextures                                 what the frame loop hands the monitors after an upload
//   drawMonitorOverlays (app, key, pos, size, portrait, textures), drawScope, drawWaveform, drawVectorscope
// The builders touch no interface state and may run on any thread; the drawing is main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/session/app_state.h"

namespace tavonel::scopes {

constexpr int kScopeWidth = 256, kScopeHeight = 144;  // the sampled picture

struct ScopeMode {
  std::string id, label;
};
const std::vector<ScopeMode>& scopeModes();
bool isScopeMode(const std::string& id);
// The id without a final "Pv" (ids of 3 characters or more), and whether it lies over the picture.
std::string scopeBaseMode(const std::string& id);
bool scopeOverPicture(const std::string& id);

struct ScopeTarget {
  std::string label;
  double cb = 0, cr = 0;
};
const std::vector<ScopeTarget>& vectorscopeTargets();

// 0..255 brightness of a histogram cell that received n hits.
int intensity(uint32_t n);

struct ScopeImage {
  std::vector<uint8_t> rgba;  // width x height x 4, rows top to bottom
  int width = 0, height = 0;
};

// Samples a W x H picture of 4-byte pixels `pitch` bytes a row (BGRA when `bgra`) to the 256 x 144 RGBA
// picture in `out` (resized to fit). False, leaving `out` alone, for pictures under 16 x 16.
bool sampleScopePicture(const uint8_t* pixels, int width, int height, size_t pitch, bool bgra,
                        std::vector<uint8_t>& out);

// `picture` is 256 x 144 RGBA, or null for an all-transparent image of the right size.
ScopeImage buildWaveformImage(const uint8_t* picture, const std::string& mode);  // "parade", "y", else RGB
ScopeImage buildVectorscopeImage(const uint8_t* picture, bool zoom);
void accumulateWaveform(const uint8_t* picture, char channel, int panelWidth, int panelX, ScopeImage& image);

MonitorOverlay readMonitorOverlay(const nlohmann::json& overlays, const std::string& key, bool portrait);
nlohmann::json monitorOverlayJson(const MonitorOverlay& overlay);

// The scope images of this frame as textures (null: none yet, and the scope draws its graticule only).
struct ScopeTextures {
  ImTextureID first = nullptr;   // the vectorscope, waveform or parade
  ImTextureID second = nullptr;  // the luma waveform beside a vectorscope
};

void drawMonitorOverlays(AppState& app, const std::string& key, ImVec2 pos, ImVec2 size, bool portrait,
                         const ScopeTextures& textures = {});
void drawScope(const MonitorOverlay& overlay, const ScopeTextures& textures, ImVec2 pos, ImVec2 size);
void drawWaveform(ImVec2 pos, ImVec2 size, ImTextureID texture, bool parade, bool overPicture);
void drawVectorscope(ImVec2 pos, ImVec2 size, ImTextureID texture, bool zoom, bool overPicture);

// One scope image's texture (GL, the interface thread), kept while the image keeps its size and made
// again when it changes; the monitor scopes and the Input Settings waveform both hold theirs so.
void uploadScopeTexture(unsigned& texture, int& width, int& height, const ScopeImage& image);
void dropScopeTexture(unsigned& texture, int& width, int& height);

}  // namespace tavonel::scopes
