#pragma once
// The colour correction section's controls and the writes behind its toolbar.
//
//   writeChannelArray (value, r, g, b)   three floats, each clamped to -100..100 and rounded to 0.1
//   readChannel (array, i)               element i as a number; 0 for anything else
//   applyAutoCorrection (look, rgba, n)  lift and gain from the picture, gamma and offset zeroed and the
//                                        correction on; false (look untouched) without a picture
//   resetCorrection (look)               the defaults, keeping whether the correction is on
//   resetKey (look)                      the defaults, keeping the last colour taken
//   scrubParam / colourBars              the section's rows and channel bars
// The controls remember their typing and drags in a GradeMemory (memory.h), the window's.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace tavonel::ui {

struct GradeMemory;

void writeChannelArray(nlohmann::json& value, float r, float g, float b);
float readChannel(const nlohmann::json& array, int index);
bool applyAutoCorrection(nlohmann::json& look, const uint8_t* rgba, int64_t count);
void resetCorrection(nlohmann::json& look);
void resetKey(nlohmann::json& look);
float scrubParamWidth(const char* label);
bool scrubParam(GradeMemory& memory, const char* id, const char* label, nlohmann::json& object, const char* key, float minimum,
                float maximum, float fallback, const char* strip);
// A compact number box dragged sideways, typed on a double-click's edit or reset to `fallback`; the
// strip kind tints its foot ("y", "r", "g", "b"; null for none).
bool scrubField(GradeMemory& memory, const char* id, float& value, float minimum, float maximum, float step, float fallback, float width,
                float height, const char* strip, int decimals, const char* tooltip);
bool colourBars(GradeMemory& memory, const char* id, const char* label, nlohmann::json& channels);
// Mode 1 shows a luma field under the wheel, 0 only the three channels.
bool colourWheel(GradeMemory& memory, const char* id, const char* label, nlohmann::json& channels, int mode);
bool resetIconButton(const char* id, float size);
uint32_t packRgb(float r, float g, float b);

}  // namespace tavonel::ui
