#pragma once
// The Outputs button of the transition bar and its popup: the screen outputs (full-screen windows
// showing Program, Preview, a multiview or an input on other displays) with their ON/OFF state, Add
// and Manage. Also the soft shadow the main window's popups share.
#include <imgui.h>

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

// The Outputs button over (pos, width x height) and its popup "outputs".
void outputsMenu(AppState& state, ImVec2 pos, float width, float height);

// The soft shadow around the current window; call right after a popup has begun.
void drawPopupShadow();
// One layer of that shadow: 16 rings around the window rectangle, only their parts outside it.
void drawShadowLayer(ImVec2 min, ImVec2 max, ImDrawList* drawList, float spread, float offset, float strength);

// How many outputs are on: showing, on a connected display.
int outputsOn(const AppState& state);
// Some output is switched on but has no display to show on (disconnected, or no other display).
bool anyOutputNotShowing(const AppState& state);

}  // namespace tavonel::ui
