#pragma once
// The multiview: the Switcher tab of the Control view. A fixed design board of 1712 x 1072 units
// drawn at one uniform scale: the PREVIEW and PROGRAM monitors, four or eight input tiles with the
// first inputs' live pictures, and the control deck below. Clicking a tile puts that input on Preview;
// double-clicking it cuts it to Program.
//
//   multiview (app, frame, pos, w, h)      the whole board
//   boardFrame (x, y, w, h)                its scale and rounded origin
//   tileLayout (inputs, k)                 how many tiles and where tile k sits (design units)
//   inputLabel (app, index)                a tile's and a monitor's name for an input
//   inputPicture (frame, app, input, min, max)  one input's picture fitted into a rectangle (a composite
//                                          without an engine picture is painted from its layers)
// Main thread only.
#include <string>

#include <imgui.h>

#include "app/mainwindow/control_deck.h"

namespace tavonel {
struct AppState;
struct Input;
}

namespace tavonel::ui {

struct SwitcherFrame;

BoardFrame boardFrame(float x, float y, float w, float h);

struct TileSpot {
  float x = 0, y = 0, w = 0, h = 0;
};
int tileCount(size_t inputs);  // 4, or 8 above four inputs
TileSpot tileSpot(size_t inputs, int k);

std::string inputLabel(const AppState& app, int index);
void inputPicture(const SwitcherFrame& frame, const AppState& app, const Input& input, ImVec2 min, ImVec2 max);

void multiview(AppState& app, const SwitcherFrame& frame, DeckMemory& deck, ImVec2 pos, float w, float h);

}  // namespace tavonel::ui
