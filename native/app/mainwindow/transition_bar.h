#pragma once
// The transition bar: the 150-unit column between the monitors. From the top, when there is room, the
// on-air clock; then QUICK PLAY (TAKE OFF while the graphic on Preview is on air), CUT, the transition
// list, the length in ms, the two quick transitions, the faces toggle, Add, and the T-bar between
// PREVIEW and PROGRAM.
//
// It sends nothing to the engine: a click raises quickPlayRequested or cutRequested, a drag of the T-bar
// sets tbarPosition and raises tbarMoved, letting go raises tbarReleased, and the frame loop turns them
// into "take" and "tbar" after the present. While a graphic is on Preview the T-bar is disabled.
#include <imgui.h>

namespace tavonel {

struct AppState;

namespace ui {

// Draws the bar at a screen position; the switcher view passes width 150 u and its height.
void transitionBar(AppState& state, ImVec2 pos, float width, float height);

}  // namespace ui
}  // namespace tavonel
