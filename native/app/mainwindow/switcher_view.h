#pragma once
// The switcher view: the main window's frame. Once a frame it covers the main viewport's work area
// with the borderless window "Switcher", lays out the header band, the Preview and Program monitors
// with their level meters, the transition bar, the GFX slots row, the INPUTS row, the inputs panel and
// side panel, the input tabs, the destinations strip and the status bar, draws the areas that exist,
// and polls the keyboard. It sends nothing to the engine: every control writes the application state
// (request flags, the page request, the Preview choice) and the frame loop acts after the present.
//
//   drawSwitcher (state, frame, memory)  the whole view; `frame` carries what the frame loop hands in,
//                                        `memory` what the view remembers between frames
//   switcherLayout (origin, size, ...)   every rectangle of the view, computed afresh each frame
//   (a pressed shortcut runs its action through the frame's action runner)
//   commitTypedNumber / typeDigit        input numbers typed on the number keys
//   shared widgets                       drawLabelBadge, drawSpacedCaps, cardMetrics, transitionBarSizes,
//                                        fit16x9, formatClock, pushMenuStyle, drawLevelMeter,
//                                        drawMonitorBox; the flat buttons and labels come from the kit
//                                        (flat_widgets.h), which the main window's areas reach through here
// Sizes named in units are multiplied by the kit's interface scale. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/host/actions.h"
#include "app/mainwindow/control_view.h"
#include "app/mainwindow/input_tabs.h"
#include "app/mainwindow/status_bar.h"
#include "app/mainwindow/timeline.h"
#include "app/models/graphics/on_air_data.h"
#include "app/services/gfxui/gfxui.h"
#include "app/services/mixer_strips/mixer_strips.h"
#include "app/services/monitor_pictures/monitor_pictures.h"
#include "app/services/scopes/scopes.h"
#include "app/ui/kit/flat_widgets.h"

struct ImFont;

namespace tavonel {

class EngineClient;
struct AppState;

namespace docks {
struct SideDock;
}

namespace ui {

class LayerPictures;

// The monitors' and sources' pictures, the 16:9 fit: the Monitor Pictures service's, shared with the
// screen outputs.
using monitor_pictures::Fit16x9;
using monitor_pictures::fit16x9;
using monitor_pictures::MonitorPictures;
using monitor_pictures::SourcePicture;

// What the tag buttons over Program show: live captions on, highlights can be marked (recording or
// streaming), and the marks made so far.
struct ProgramTags {
  bool captionsOn = false;
  bool highlightsActive = false;
  int32_t highlightMarks = 0;
};

// What drawSwitcher receives from the frame loop besides the application state.
struct SwitcherFrame {
  const EngineClient* engine = nullptr;  // only while the engine process runs
  MonitorPictures pictures;
  ImTextureID logo = nullptr;  // the header's wordmark
  int logoWidth = 0, logoHeight = 0;
  std::string engineStatus;  // what the header says about the engine
  StatusSources status;      // what the status bar shows of the engine and the computer
  // Runs the action of a shortcut whose chord is pressed (app/mainwindow/shortcuts.h) through the
  // action table (app/host/actions.h); unset: the chords run nothing.
  host::ActionRunner runAction;
  // The cards' pictures: a source id's picture (texture and the part of it to draw), empty for none.
  std::function<SourcePicture(const std::string& key)> sourcePicture;
  const LayerPictures* layerPictures = nullptr;  // what composite cards paint beside the engine's; null: none
  // The graphic cards' logos and images as textures of the interface's renderer; empty: none.
  std::function<uint64_t(const uint8_t*, int, int)> makeTexture;
  std::function<void(uint64_t)> releaseTexture;
  ThumbnailSheet* thumbnails = nullptr;  // the renderer's pictures of the graphic cards; null: painted here
  const graphics::OnAirData* onAir = nullptr;  // what the on-air pages show; null: nothing live on the cards
  double clock = 0;  // the frame loop's seconds, for the cards' clip positions
  ProgramTags tags;
  // The mixer's strips in the side panel's AUDIO tab and the Control view's board; null: not drawn.
  const mixer_strips::MixerViews* mixer = nullptr;
  scopes::ScopeTextures scopes;  // the Preview monitor's scope images
  // The panels features put beside the switcher view, with their header buttons; none: no panels.
  const std::vector<docks::SideDock>* docks = nullptr;
};

struct SwitcherMemory;
void drawSwitcher(AppState& state, const SwitcherFrame& frame, SwitcherMemory& memory);

// The sizes of the input and graphic cards at the main viewport's width (pixels).
struct CardMetrics {
  float outerWidth = 0, height = 0, pictureWidth = 0, stripWidth = 0, nameRow = 0, pictureHeight = 0, footer = 0;
};
CardMetrics cardMetrics();
CardMetrics cardMetricsFor(float viewportWidth, float scale);

struct TransitionBarSizes {
  float compact = 0, tall = 0, withClock = 0;
};
TransitionBarSizes transitionBarSizes();

// Every rectangle of the edit view for a work area (pixels, screen positions).
struct SwitcherLayout {
  float monitorWidth = 0, monitorHeight = 0;  // M, F
  ImVec2 preview, program;                    // monitor tops-left (G, Y1) and (R, Y1)
  float programBoxWidth = 0;                  // M, less the portrait monitor while it shows
  float portraitWidth = 0;                    // 0 unless the portrait monitor shows
  ImVec2 previewMeter, programMeter;          // 23 u x F each
  ImVec2 bar;                                 // transition bar top-left (T, Y1)
  float barHeight = 0;
  float rowTop = 0;                           // Y2: the row under the monitors
  ImVec2 slots;                               // GFX slots row (X0 + 8 u, Y3)
  float slotsWidth = 0;
  float tabRowTop = 0;                        // Y4: the INPUTS row
  float sideWidth = 0;                        // S
  float inputsRight = 0;                      // E
  ImVec2 inputsPanel, inputsPanelSize;        // (X0 + 8 u, Y5), (E - X0 - 20 u, Hp)
  ImVec2 inputTabs, destinations, statusBar;  // tops-left of the bottom bands
  float mainWidth = 0;                        // Wm
  CardMetrics cards;
};
SwitcherLayout switcherLayout(ImVec2 origin, ImVec2 size, const AppState& state, float bibleWidth = 0);

// Typed numbers.
// Typed digits and the time of the last one; what the view keeps between frames.
struct TypedNumber {
  std::string digits;
  double lastDigitTime = 0;
};
// Appends a digit (leading zeros dropped, the last two kept) and commits at once when no input's number
// could still grow from it, or at two digits.
void typeDigit(AppState& state, TypedNumber& typed, int digit, double now);
// Commits when more than 0.45 s have passed since the last digit.
void expireTypedNumber(AppState& state, TypedNumber& typed, double now);
void commitTypedNumber(AppState& state, TypedNumber& typed);

// What the view remembers between frames for the whole run (none of it is saved): the main window
// feature keeps one; a test makes its own, and a fresh one is a fresh run.
struct SwitcherMemory {
  int sideTab = 0;          // the side panel's tab: 0 AUDIO, 1 PLAYLISTS, 2 REPLAY
  PictureCache cardPictures;  // the graphic cards' logos and images
  int moreInputsCount = 0;  // inputs the panel had no room for in the last frame
  TypedNumber typed;
  float splitMouseX = 0, splitWidth = 0;  // where the splitter's drag started
  TimelineMemory timeline;
  TabMenuState tabMenu;
  std::string unfoldedPlaylistId;  // the Playlists panel's card with its clip list shown
  ControlMemory control;           // the Control view
  bool recentOpen = false;         // the File menu's recent projects list
};

// Shared widgets of the main window. All draw into the current window's draw list at screen positions.
float drawLabelBadge(ImVec2 pos, const std::string& text, uint32_t rgb, float height);
void drawSpacedCaps(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text, float tracking);
std::string formatClock(double seconds, bool withHours);
void pushMenuStyle();
void drawLevelMeter(ImVec2 pos, ImVec2 size, float left, float right, const char* tooltip);
void drawMonitorBox(ImVec2 pos, ImVec2 size, const char* placeholder, ImTextureID picture, ImTextureID graphic,
                    ImDrawCallback premultipliedBlend);

// Key numbers of the number keys and the Ctrl project keys in io.KeysDown (the window's scancodes).
namespace keys {
constexpr int kDigit1 = 30, kDigit0 = 39;        // top row: 1..9 then 0
constexpr int kKeypad1 = 89, kKeypad0 = 98;      // keypad: 1..9 then 0
constexpr int kS = 22, kO = 18, kN = 17, kQ = 20, kY = 28, kZ = 29, kSpace = 44, kEscape = 41;
constexpr int kF1 = 58;                          // F1..F12 follow on: the GFX slot keys
}  // namespace keys

}  // namespace ui
}  // namespace tavonel
