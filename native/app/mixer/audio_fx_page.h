#pragma once
// The "audio-fx" page: delay, noise gate, EQ and compressor of each mixer channel. A rail lists the
// inputs with sound and the device channels; the chosen one (AppState::pages.audioFxChannel, set by an
// "audio-fx:id:<key>" request) shows four section cards with switches, pictures and knobs. Every edit
// goes straight into the channel's "fx" object of the session document; the frame loop's 0.25 s
// refresh hands it to the mixer, and the mixer's meters and gain reduction come back the same way.
//
//   fxPageLayout / fxKnobAt          where the rail, header buttons, cards and knobs stand
//   fxChannelList (app)               the rail's entries, in order (makes sure inputs have channels)
//   FxPageMemory                      what the page keeps for the whole run
//   drawAudioFx (context, memory)     the page; settingsChanged("setup") once after a frame that edited
//   knobValueAt / knobPosition        knob position 0..1 <-> value (log or linear, step rounded)
//   fxKnob (...)                      one knob: drag (160 units, 600 with Shift), wheel, double-click
//   fxSectionOn (fx, key) / fxChannelActive (fx)
//   fxToggleDelay / fxAllOff / fxReset   the Delay switch, ALL OFF and RESET on an "fx" object
//   capsButton / drawSpacedCaps       the page's letter-spaced capitals
// Sizes are units times the kit's scale. Interface thread only.
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct AppState;
namespace ui {
struct PageContext;

struct FxChannelEntry {
  std::string key;   // input id, or "ch:" + the device channel's id
  std::string name;
  std::string kind;  // "Switcher input", "Desktop audio", "Exclusive input", "Microphone / line"
  nlohmann::json* channel = nullptr;  // the channel object in the session document
  float peakLeft = 0, peakRight = 0;
  float gainReduction = 0;  // dB, 0 or below
  bool muted = false;
};

struct FxKnobSpec {
  double min = 0, max = 1, step = 1;
  bool log = false;
  double def = 0;
  std::string (*format)(double) = nullptr;
};

// Where the page puts its parts for a body at `origin` of the given size (screen pixels).
struct FxPageLayout {
  float bodyTop = 0, railWidth = 0;
  ImVec2 detail;                    // top-left of the chosen channel's header
  ImVec2 reset, allOff;             // top-left of the two header buttons
  ImVec2 cardMin[4], cardMax[4];    // Delay, Gate, EQ, Compressor
};
FxPageLayout fxPageLayout(ImVec2 origin, float width, float height);
// Top-left of knob `index` of `count` in a card.
ImVec2 fxKnobAt(ImVec2 cardMin, ImVec2 cardMax, int index, int count);

// The delay put aside by the Delay switch or ALL OFF (0: none), and where the knob being dragged started
// (one knob is dragged at a time).
struct FxPageMemory {
  double rememberedDelay = 0;
  double dragPosition = 0, dragMouseY = 0;
};

std::vector<FxChannelEntry> fxChannelList(AppState& app);
void drawAudioFx(PageContext& ctx, FxPageMemory& memory);

double knobValueAt(const FxKnobSpec& spec, double position);
double knobPosition(const FxKnobSpec& spec, double value);  // not held in 0..1
bool fxKnob(FxPageMemory& memory, const char* id, const char* label, nlohmann::json& section, const char* key,
            const FxKnobSpec& spec, ImVec2 pos);

bool fxSectionOn(const nlohmann::json& fx, const char* section);
bool fxChannelActive(const nlohmann::json& fx);  // what lights the rail's dot
void fxToggleDelay(FxPageMemory& memory, nlohmann::json& fx);
void fxAllOff(FxPageMemory& memory, nlohmann::json& fx);
void fxReset(nlohmann::json& fx);

std::string formatMsOrOff(double v);
std::string formatHzOrOff(double v);
std::string formatDb(double v);
std::string formatRatio(double v);
std::string formatWholeMs(double v);
std::string formatWholeDb(double v);

bool capsButton(const char* id, const char* label, const char* tooltip);
float drawSpacedCaps(ImFont* font, float size, ImVec2 pos, const std::string& text, uint32_t rgb, bool draw);

}  // namespace ui
}  // namespace tavonel
