#pragma once
// The flat widgets of the operator's screens: square buttons filled with a token colour (or bare until
// hovered), centred labels, vertical drag adjustments and names shortened in the middle. The switcher
// view drew them first; the mixer's strips and the main window's panels draw with them too, so they
// live in the kit where both reach them.
//
//   flatButton (id, pos, size, fill, border, hovered)   bool clicked; fill < 0 bare until hovered,
//                                                       border < 0 none
//   flatTextButton (label, pos, size, fill, text, font, border)   a flat button with its label centred
//   drawTextCentred (font, min, max, rgb, text)          text centred in the rectangle, rounded down
//   dragAdjust (id, pos, size, value, range, default)    0..1 by vertical drag; double-click resets
//   elideMiddle (font, text, maxWidth)                   "head...tail" that fits the width
//   dragMotion ()                                        the pointer's motion this frame that belongs to a
//                                                       drag of the last item, its last frame included
// Colours are 0xRRGGBB. All draw into the current window's draw list at screen positions; sizes are
// pixels. Main thread only. They sit in the interface's namespace rather than the kit's, as the views
// calling them unqualified were written there.
#include <cstdint>
#include <string>

#include <imgui.h>

namespace tavonel::ui {

bool flatButton(const char* id, ImVec2 pos, ImVec2 size, int64_t fill, int64_t border, bool* hovered = nullptr);
bool flatTextButton(const char* label, ImVec2 pos, ImVec2 size, int64_t fill, uint32_t text, ImFont* font,
                    int64_t border);
void drawTextCentred(ImFont* font, ImVec2 min, ImVec2 max, uint32_t rgb, const std::string& text);
bool dragAdjust(const char* id, ImVec2 pos, ImVec2 size, float* value, float range, float defaultValue);
std::string elideMiddle(ImFont* font, const std::string& text, float maxWidth);
ImVec2 dragMotion();

}  // namespace tavonel::ui
