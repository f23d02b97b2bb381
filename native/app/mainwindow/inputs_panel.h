#pragma once
// The inputs panel: the grid of input and graphic cards under the monitors. It lists the cards of the
// chosen input tab (in "All" every input, every ordinary graphic and four tiles that add something
// new), sorts the graphics by their GFX slot, flows the cards in rows (minimised cards pack tighter),
// shows the hint of an empty tab and, while files are dragged over the window, the drop overlay.
//
//   inputsPanel (state, pos, size, sources, scrollOneRow)   draws it; the number of cards below view
//   inputsPanelLayout (state, width, metrics)               what is listed and where (no drawing)
//   cardsBelowView (layout, height, scroll, metrics)        the "more" count from the flow positions
// Interface thread only.
#include <cstdint>
#include <vector>

#include <imgui.h>

#include "app/mainwindow/input_cards.h"
#include "app/mainwindow/switcher_view.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct PanelCell {
  enum Kind { InputCard, GraphicCard, AddTile } kind = InputCard;
  int32_t index = 0;  // input index, element of setup "graphics", or add tile 0..3
  ImVec2 pos;         // relative to the content origin
  float width = 0;
};
struct PanelLayout {
  std::vector<PanelCell> cells;
  float contentHeight = 0;
  int listed = 0;  // inputs and graphics, not the add tiles
  bool tabChosen = false;
};
PanelLayout inputsPanelLayout(const AppState& state, float panelWidth, const CardMetrics& metrics);
int cardsBelowView(const PanelLayout& layout, float panelHeight, float scroll, const CardMetrics& metrics);
int inputsPanel(AppState& state, ImVec2 pos, ImVec2 size, const CardSources& sources, bool scrollOneRow);

}  // namespace tavonel::ui
