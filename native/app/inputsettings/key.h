#pragma once
// The key section's colour helpers, shared with whatever else takes a key colour.
//
//   keyColourValue (text)      0xRRGGBB of a "#rrggbb" text (7 characters, '#' first; hex read up to the
//                              first other character); any other text gives the default green 0x00b140
//   colourText (r, g, b)       fractions clamped to 0..1, rounded to bytes, as "#rrggbb" in lower case
//   chooseKeyColour            sets "color" (and "last" when remembered) and switches the key on
//   switchRow                  a full-width switch row; true when the value flipped
//   colourPickButton           a square button opening an RGB picker; true in a frame the text changed
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui {

uint32_t keyColourValue(const std::string& text);
std::string colourText(float r, float g, float b);
void chooseKeyColour(nlohmann::json& key, const std::string& colour, bool remember);
bool switchRow(const char* id, const char* label, bool* value, float width);
bool colourPickButton(const char* id, std::string& colour, float size);
// The source point under a click at (u, v), fractions of the drawn target, for an unframed look: the
// target shows the look's crop of the source. False when the click is outside it.
bool pickPointInSource(const nlohmann::json& look, double sourceWidth, double sourceHeight, double u, double v,
                       double& x, double& y);

}  // namespace tavonel::ui
