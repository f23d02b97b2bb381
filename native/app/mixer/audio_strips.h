#pragma once
// The AUDIO tab of the switcher view's side panel: a scrolling grid of channel strips, one for every
// input with sound, and the master column at its right. The strips only change the application state
// (an input's fader, mute and AUTO, the master fader, mute and speaker switch, the pending page request);
// the frame loop's sound step turns them into the gains the mixer plays and copies the levels back.
//
//   drawAudioColumn (state, pos, size)        the whole column; once a frame while the tab shows
//   drawChannelStrip (state, input, pos, size, sounding)   one strip
//   drawStripFader (id, pos, height, value)   28-unit vertical fader; true when the value changed
//   drawStripFaderCap (min, max)              its cap
//   drawStripMeter (pos, height, left, right) 15-unit two-bar meter, -60..0 dBFS
//   faderDbText (position)                    "-inf dB" or "%+.1f dB" by the fader law
//   stripToggleButton (...)                   the 22-unit mute / AUTO buttons; true when clicked
//   channelFxLit (channel) / channelPluginLit (channel)   what lights FX and PLG
//   mixerChannelOf (state, input)             the input's channel entry, read only
// Sizes are units times the kit's scale. Interface thread only.
#include <string>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct AppState;
struct Input;
namespace ui {

void drawAudioColumn(AppState& state, ImVec2 pos, ImVec2 size);
void drawChannelStrip(AppState& state, Input& input, ImVec2 pos, ImVec2 size, bool sounding);
bool drawStripFader(const char* id, ImVec2 pos, float height, float* value);
void drawStripFaderCap(ImVec2 min, ImVec2 max);
void drawStripMeter(ImVec2 pos, float height, float left, float right);
std::string faderDbText(float position);
bool stripToggleButton(const char* id, ImVec2 pos, float width, bool on, bool danger, const char* label, int icon,
                       const char* tooltip);
bool channelFxLit(const nlohmann::json& channel);
// The input's entry in the session's mixer "channels", or an empty object; never creates one.
const nlohmann::json& mixerChannelOf(const AppState& state, const Input& input);
bool channelPluginLit(const nlohmann::json& channel);

}  // namespace ui
}  // namespace tavonel
