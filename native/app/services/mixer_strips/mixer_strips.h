#pragma once
// The mixer's strips as the rest of the program reaches them: the console-style strip and its widgets,
// and the mixer views the main window shows, which the mixer feature fills.
#include <cstdint>
#include <functional>
#include <string>

#include <imgui.h>

// The console-style strip of the mixer pages and its parts: one strip widget for channel, master and
// bus strips (name, gain knob, fader with a printed scale, two meters, toggle buttons), the level meter,
// the knob, the fader cap, the strip and engraved buttons, letter-spaced captions and text fitting.
// Everything draws into the current window's draw list at screen positions; the only thing kept between
// frames is where a knob drag started (one knob is held at a time).
//
//   mixerStrip (...)            one 92-unit strip; true when the knob, fader, ON/OFF or AUTO changed a value
//   drawLevelMeter (...)        -60..0 dB meter in four colour bands
//   drawKnob / drawFaderCap     the knob (angle 0 up, -135..135 travel) and the 30 x 40 cap
//   stripButton (id, text, w, style)            24-unit buttons, styles 0..4
//   engravedButton / engravedButtonWidth        the raised header buttons of the mixer page
//   trackedTextWidth / drawTrackedText / fitText
// Sizes are units times the kit's scale. Interface thread only.
namespace tavonel::mixer_strips {

struct StripInfo {
  int32_t stripKind = 0;  // 0 channel, 1 master, 2 bus
  uint32_t nameColour = 0;
  std::string subLabel;
  bool fxOn = false;
  bool pluginsOn = false;
  bool isDevice = false;
  std::string problemText;
  std::function<void()> onFx;
  std::function<void()> onPlugins;
  std::string pluginsTip;
};

constexpr float kMixerStripWidth = 92;

bool mixerStrip(const char* id, const std::string& name, float* value, bool* muted, bool* followsVideo, bool onProgram,
                float peakLeft, float peakRight, ImVec2 topLeft, float height, const StripInfo& info);
void drawLevelMeter(ImVec2 topLeft, float height, float peak, float width = 0);
void drawKnob(ImVec2 centre, float angleDegrees, float radius);
void drawFaderCap(ImVec2 topLeft);
bool stripButton(const char* id, const std::string& text, float width, int style);
bool engravedButton(const char* id, const std::string& text, const char* tooltip);
float engravedButtonWidth(const std::string& text);
float trackedTextWidth(const std::string& text, ImFont* font, float size);
void drawTrackedText(const std::string& text, ImFont* font, float size, ImVec2 pos, uint32_t rgb);
std::string fitText(ImFont* font, const std::string& text, float maxWidth);
// The knob's readout text for a fader position pos (0 at the top): "%.1f" below 10, else a whole number.
std::string knobReadout(float pos);

}  // namespace tavonel::mixer_strips

// The mixer's views the main window shows: the mixer feature fills them
// (host.service<mixer_strips::MixerViews>()), the main window draws them where they belong; unset, it
// draws nothing there.
//
//   audioColumn (app, pos, size)   the AUDIO tab of the switcher view's side panel: a strip for every
//                                  input with sound and the master column
//   board (app, request, topLeft, width, height)   the mixer board of the Control view's Audio tab; true
//                                  when a strip changed a value; `request` takes the page requests it asks
// Interface thread only.
namespace tavonel {
struct AppState;
}

namespace tavonel::mixer_strips {

struct MixerViews {
  std::function<void(AppState& app, ImVec2 pos, ImVec2 size)> audioColumn;
  std::function<bool(AppState& app, const std::function<void(const std::string&)>& request, ImVec2 topLeft,
                     float width, float height)>
      board;
};

}  // namespace tavonel::mixer_strips
