#pragma once
// Safe-area guides over a monitor picture: broadcast safe frames (with the frame of a 4:3 picture),
// composition grids, masks of a square or 9:16 crop, and for the portrait monitor the screen zones
// the phone apps cover with their own header, buttons and comments.
//
//   safeAreaModes (portrait)          the modes a monitor offers, in menu order
//   buildSafeAreaShapes (mode, rect)  the drawing steps for a picture rectangle (screen pixels)
//   drawSafeArea (mode, pos, size)    builds and draws them into the current window's draw list
//   appZones / appZonesJson           the apps' zones as fractions, and as JSON for the web remote
//   dashedLine, packColour            shared with the overlay buttons' icons
// Sizes are screen pixels, not scaled by the interface scale. Main thread only for the drawing.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/session/phone_zones.h"

struct ImVec2;

namespace tavonel::scopes {

struct SafeAreaMode {
  std::string id, label;
};
const std::vector<SafeAreaMode>& safeAreaModes(bool portrait);
bool isSafeAreaMode(const std::string& id, bool portrait);

struct OverlayShape {
  enum Kind : int { Outline = 0, Line = 1, Fill = 2, Label = 3 };
  int kind = Outline;
  float x = 0, y = 0, w = 0, h = 0;  // a label's centre and the widest it may be
  uint32_t colour = 0;               // red in the low byte, then green, blue, alpha
  bool dashed = false;
  std::string text;
};
std::vector<OverlayShape> buildSafeAreaShapes(const std::string& mode, float x, float y, float w, float h);

using tavonel::AppZone;
using tavonel::appZones;
using tavonel::appZonesJson;

uint32_t packColour(int r, int g, int b, double alpha);
// The line width of the guides on a picture `height` pixels high.
float safeAreaThickness(float height);

void drawSafeArea(const std::string& mode, ImVec2 pos, ImVec2 size);
void dashedLine(ImVec2 a, ImVec2 b, uint32_t colour, float thickness);

}  // namespace tavonel::scopes
