#pragma once
// The Control view: the simplified operating surface the switcher view shows between its header and
// its destinations strip while `AppState::simpleViewOn` is set. A title bar with two tabs, Switcher
// (the multiview with its control deck) and Audio (the mixer board, the same mix as the edit mode), and
// Close, which returns to the edit mode from the next frame on. It keeps no model of its own.
//
//   simpleView (app, frame, memory, pos, w, h)   the whole view; the engine may be absent (frame.engine
//                                        null)
//   controlTabBox (w, tabWidths...)      where the tab box sits (pure)
// Main thread only.
#include <imgui.h>

#include "app/mainwindow/control_deck.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct SwitcherFrame;

// The view between frames: the tab shown (0 Switcher, 1 Audio) and its deck's drags.
struct ControlMemory {
  int tab = 0;
  DeckMemory deck;
};

// The tab box's left edge for a view at x of width w: centred, rounded, not clamped.
float controlTabBoxX(float x, float w, float boxWidth);

void simpleView(AppState& app, const SwitcherFrame& frame, ControlMemory& memory, ImVec2 pos, float w, float h);

}  // namespace tavonel::ui
