#pragma once
// Input cards: the operator's handle on one switcher input in the inputs panel. A card shows the
// input's number and name, its live picture (or a state text when there is nothing to show), the tabs
// it belongs to, its sound level, its play position, and a row of controls: Preview, CUT, mute, clip
// transport, settings, and ten GFX slot keys that put the input over Program as a silent overlay. A
// card can be minimised to a narrow strip. Like every control of the main window a card only writes the
// application state (Preview and Program indexes, requests, notices); it sends nothing to the engine.
//
//   inputCard (state, index, corner, sources)   draws and handles one card
//   miniCard (...)                              the minimised strip (graphic cards use it too)
//   drawSlotKey (min, max, state, hov, pressed) one raised GFX slot key (states 0..4)
//   drawShadowedText                            a small drawing helper the other cards share
//   cardHeaderButtons, cardStateOverlay, meterLevel, cardTimes, doubleClickAction, isMinimized,
//   hasLocalFile                                the card's decisions, apart from the drawing
// Interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/mainwindow/switcher_view.h"
#include "app/services/gfxui/gfxui.h"
#include "app/services/layer_pictures/layer_pictures.h"
#include "app/session/kinds.h"

namespace tavonel {
class EngineClient;
struct AppState;
struct Input;
}  // namespace tavonel

namespace tavonel::ui {

using CardPicture = SourcePicture;

// What the cards read besides the application state.
struct CardSources {
  const EngineClient* engine = nullptr;  // null: no engine, no end reasons
  std::function<CardPicture(const std::string& key)> picture;  // a source id's picture, or none
  const LayerPictures* layerPictures = nullptr;  // what composite cards paint beside the engine's; null: none
  double clock = 0;  // the frame loop's seconds, for clip positions
  PictureContext textures;  // the graphic cards' logos and images as textures; empty: none
  ThumbnailSheet* thumbnails = nullptr;  // the renderer's pictures of the graphic cards; null: painted here
  const graphics::OnAirData* onAir = nullptr;  // what the on-air pages show; null: nothing live on the cards
};

// The cards' picture lookup as the layer painter asks it.
PictureLookup layerLookup(const std::function<SourcePicture(const std::string& key)>& picture);

void inputCard(AppState& state, int32_t index, ImVec2 corner, const CardSources& sources);
void miniCard(const char* id, ImVec2 corner, float height, const std::string& label, const std::string& name,
              uint32_t fill, bool highlighted, const std::function<void()>& onClick,
              const std::function<void()>& onExpand);
void drawSlotKey(ImVec2 min, ImVec2 max, int state, bool hovered, bool pressed);
void drawShadowedText(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text);

// The slot key colours of a state: top, upper middle, lower middle, bottom, and the number's.
struct SlotKeyColours {
  uint32_t top, upper, lower, bottom, number;
};
SlotKeyColours slotKeyColours(int state);

// The kind's own buttons (session/kinds).
using CardHeaderButton = CardButton;
std::vector<CardHeaderButton> cardHeaderButtons(const Input& input);

struct CardOverlay {
  std::string title, subtitle, tooltip;
  bool warn = false;
};
// The first state row that applies; an empty title when the picture speaks for itself.
CardOverlay cardStateOverlay(const Input& input, const std::string& endReason);

// 0..1 of the meter for the input's peaks.
float meterLevel(float peakL, float peakR, bool muted);
struct CardTimes {
  std::string left, right;
};
CardTimes cardTimes(double position, double duration, const std::string& kind);
// "layers", "playlist", "settings", "preview", "program" or another text (nothing).
std::string doubleClickAction(const Input& input);
bool isMinimized(const Input& input);
// Whether the input has a source whose media is there.
bool isOpen(const Input& input);
// Whether the input plays a file of this machine (not a web address): the card's folder button asks
// for its folder (RevealFile).
bool hasLocalFile(const Input& input);
// The picture key: the source that plays now, else the input's own.
using monitor_pictures::pictureKey;
// The GFX key state of slot item i (0..9) for this input: 0 free, 1 own off air, 3 own on air, 4 taken.
int inputSlotKeyState(const AppState& state, const Input& input, int i);

}  // namespace tavonel::ui
