#pragma once
// The colour field of the graphics pages: eight fixed swatches and a custom-colour button that opens
// ImGui's colour picker in a popup. It edits a colour kept as text and always writes "#rrggbb" in
// lower-case hex (an alpha in the text is shown as opaque and dropped when the picker writes).
//
//   colourSwatches                      the eight swatch texts, in row order
//   colourField (id, colour)            true when the text changed this call; 268 x 32 units
//   pickerColourText (r, g, b)          "#%02x%02x%02x" of each channel x 255 + 0.5, truncated
//
// Interface thread only, inside an ImGui frame.
#include <array>
#include <string>

namespace tavonel::ui {

inline constexpr std::array<const char*, 8> colourSwatches = {"#14b8a6", "#2563eb", "#7c3aed", "#e11d48",
                                                               "#f59e0b", "#16a34a", "#0b0d10", "#ffffff"};

bool colourField(const char* id, std::string* colour);
std::string pickerColourText(float r, float g, float b);

}  // namespace tavonel::ui
