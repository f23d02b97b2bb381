#pragma once
// Graphics on and off air through the 21 GFX slots: the slot strip of the switcher view (each key a
// one-click on / off air switch for the graphic holding the slot, right-click: Preview) and the card
// of one graphic in the inputs panel (picture, slot tag, on-air badge, CUT / OFF, edit, delete, and
// keys for slots 1 to 10 that give the graphic a slot). Both only change the application state.
//
//   drawGfxSlots (state, pos, width, height)   the strip
//   graphicCard (state, graphic, pos, sources) one graphic's card
//   setGraphicMinimized (state, id, folded)    folds or unfolds the graphic's card
//   gfxKeyWidths (x0, x1, filled flags)        the strip's key widths
//   shortenName (font, text, width)            drops whole characters from the end, then "..."
// Interface thread only.
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct AppState;
}
namespace tavonel::graphics {
struct OnAirData;
}

namespace tavonel::ui {

void drawGfxSlots(AppState& state, ImVec2 pos, float width, float height);
struct CardSources;
// The card's picture is the renderer's thumbnail once it has one, else the graphic drawn here; a graphic
// that shows inputs or live data is always drawn here, with the inputs' own pictures and the data rows
// from `sources`.
void graphicCard(AppState& state, const nlohmann::json& graphic, ImVec2 pos, const CardSources* sources = nullptr);
// Whether a graphic shows an input's picture (a picture-in-picture or a virtual set among its items).
bool graphicShowsInputs(const nlohmann::json& graphic);
// Whether the on-air pages fill a graphic from a data source: they have a row for it or one of its items.
bool graphicShowsLiveData(const nlohmann::json& graphic, const graphics::OnAirData* onAir);
void setGraphicMinimized(AppState& state, const std::string& id, bool minimized);
// Widths in pixels of the keys from x0 to x1 (4 u apart): a filled key 4u, a free one max(u, 22 u).
std::vector<float> gfxKeyWidths(float x0, float x1, const std::vector<bool>& filled);
std::string shortenName(ImFont* font, const std::string& text, float width);
// The strip's key state of a slot item: 0 free, 1 off air, 2 on air, 3 an input overlay on air.
int stripKeyState(const AppState& state, int slotIndex);
// A graphic card's key state for slot key i (0..9): 1 own off air, 2 own on air, 4 taken, 0 free.
int graphicKeyState(const AppState& state, const std::string& graphicId, int i);

}  // namespace tavonel::ui
