#pragma once
// The jog wheel: a row with a label, a ribbed wheel that turns with the value, a value box over a
// colour strip, and a reset button back to the default. A drag across 520 units covers the whole range
// (Shift x0.1, Ctrl or Alt x5) and small movements add up until they pass half a step; the mouse wheel
// steps by max(range / 100 x factor, step). The value is always a multiple of the step within the
// range; the row is 26 units high.
//
// colourStrip paints a gradient named by a kind ("temp", "hue", "lum" ...; see the table in the .cpp);
// no kind or an unknown one is a flat strong line colour.
//
// Interface thread only, inside an ImGui frame.
#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

namespace tavonel::ui::kit {

// The unsnapped value of the drag in progress; one item can be held at a time.
extern float jogDragValue;

bool jogWheel(const char* id, const char* label, float& value, float minimum, float maximum, float step,
              float defaultValue, const std::string& valueText, float labelWidth, float valueBoxWidth,
              float resetWidth, const char* stripKind = nullptr);

void colourStrip(ImVec2 min, ImVec2 max, const char* kind, float alpha);

// The stops (0xRRGGBB, left to right) of a strip kind; null when the kind is not in the table.
const std::vector<uint32_t>* colourStripStops(const char* kind);

// One drag step: the held value moved by d pixels at the interface scale, then the value it snaps to.
float jogDragStep(float& held, float dPixels, float minimum, float maximum, float step, float factor);
// One notch of the mouse wheel (up when `up`).
float jogWheelStep(float value, bool up, float minimum, float maximum, float step, float factor);

}  // namespace tavonel::ui::kit
