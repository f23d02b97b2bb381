#pragma once
// The feed editor's own small controls and drawings, shared by its stage and its panels. Sizes are
// units times the kit scale; every control writes the JSON object it was handed at once and says so.
//
//   feedReadout (v, style)        "pct" "100%", "signed" "+5" / "0" / "-5", else two decimals
//   roundTo (v, step)             single-precision rounding, halves away from zero, widened to double
//   wheelPoint (dx, dy)           a puck position held to the unit disc
//   thinSlider                    a slim track with a knob; a click jumps to the click
//   feedSlider                    label, readout and a thinSlider over obj[key]
//   feedButton                    a flat button with an optional icon; quiet ones have no fill
//   gradeWheel / drawHueDisc      one Lift / Gamma / Gain wheel with its level slider
//   feedDropdown                  a compact field that opens a kit dropdown
//   feedChip                      one pill of the stage's header (label, optional value, red dot)
//   feedGroup                     one padded card: inset, caption in spaced capitals, body, space below
//   feedCardHeading               that caption
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/services/input_controls/input_controls.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

// The names the editor's files draw with.
using namespace input_controls;
using kit::units::fontSize;
using kit::units::u;
using nlohmann::json;

std::string feedReadout(float v, const std::string& style);
double roundTo(float v, float step);
ImVec2 wheelPoint(float dx, float dy);

bool thinSlider(const char* id, float& v, float min, float max, float width, ImU32 fill, float heightUnits);
bool feedSlider(const char* id, const char* label, nlohmann::json& obj, const char* key, float min, float max,
                float fallback, const std::string& style, float width);
bool feedButton(const char* id, int icon, const char* text, bool quiet, float width, bool withIcon);
bool gradeWheel(const char* id, const char* label, nlohmann::json& wheel, float width);
void drawHueDisc(ImVec2 centre, float radius);
bool feedDropdown(const char* id, const std::vector<std::string>& options, int& index, float width);

// The chip's width for its texts, in pixels: 9 + dot + label + value + 9 units.
float feedChipWidth(const std::string& label, const std::string& value, bool accent);
// Draws the chip at x (advanced past it and 8 units of space, and returned) in a 42-unit bar.
float feedChip(float& x, ImVec2 barTopLeft, const std::string& label, const std::string& value, bool accent);
void feedCardHeading(const std::string& text);
void feedGroup(float width, const std::string& title, const std::function<void()>& body);

// "#rrggbb" as 0xRRGGBB; `fallback` for any other text.
uint32_t hexColour(const nlohmann::json& value, uint32_t fallback);
std::string colourText(const float rgb[3]);

}  // namespace tavonel::ui
