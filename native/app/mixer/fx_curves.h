#pragma once
// The pictures inside the section cards of the audio effects page: the gate meter, the EQ response and
// the compressor transfer curve with its gain-reduction bar. Each draws into a rectangle from the section
// object of a channel's "fx" document and the channel's live meters; none changes anything.
//
// The values behind the pictures come from the very functions the mixer's processor runs
// (biquadCoefficients and compressorCurve of channel_fx.h), so what the operator sees is what the
// channel does. Section values are read as stored (no clamping); a missing one is the processor's default.
//
//   formatFreq                       frequency text of the axis and the knob
//   gateLevelDb / gateStateText      the meter's level in dB (-90 floor) and BYPASS / OPEN / CLOSED
//   eqCurveBiquad / eqCurveGainDb    one section's design at 48 kHz; the summed response at a frequency
//   compCurveOutDb                   output dB of the transfer curve (make-up added, held at 0 dB)
//   drawGateMeter, drawEqCurve, drawCompCurve, drawGainReductionBar, drawSmallText
// Sizes are units times the kit's scale. Interface thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/platform/audio/channel_fx.h"

namespace tavonel::ui {

// "850 Hz", "1.2 kHz", "12 kHz": the EQ axis labels and the mid-frequency knob's value.
std::string formatFreq(double hz);
double gateLevelDb(float level);
const char* gateStateText(const nlohmann::json& gate, float level);
platform::BiquadCoefficients eqCurveBiquad(std::string_view kind, double frequency, double q, double gainDb);
// The EQ section's response in dB at a frequency, not held to the picture's +-18 dB.
double eqCurveGainDb(const nlohmann::json& eq, double frequency);
double compCurveOutDb(const nlohmann::json& comp, double inDb);

void drawSmallText(ImVec2 pos, const std::string& text, uint32_t rgb);
void drawGateMeter(ImVec2 min, ImVec2 max, const nlohmann::json& gate, float level);
void drawEqCurve(ImVec2 min, ImVec2 max, const nlohmann::json& eq);
void drawCompCurve(ImVec2 min, ImVec2 max, const nlohmann::json& comp);
// Right of the compressor picture whose rectangle is given; reduction in dB, 0 or below.
void drawGainReductionBar(ImVec2 pictureMin, ImVec2 pictureMax, float reduction);

}  // namespace tavonel::ui
