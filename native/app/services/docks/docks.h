#pragma once
// Panels at the main window's right edge, beside the switcher view, between the header bar and the
// status bar, each with its button in the header bar. The feature that owns a panel adds it with
// host.extend<docks::SideDock>(...); the main window draws every one added, in the order they came,
// from the right edge leftwards, without knowing what they are.
//
//   id        the panel's name; its header button is "##" + id
//   icon      the kit icon of its header button; tooltip: the button's tooltip
//   label     written beside the icon on a wider button (118 units); empty: the icon alone
//   toggle    opens or hides the panel (its header button, its keyboard shortcut's action)
//   open      whether it shows: its header button is lit
//   onAir     whether what it shows is on Program: its header button is outlined in Program red
//   width     its width this frame for the width the main window has (it may animate); 0 while hidden
//   draw      the panel in its rectangle
#include <functional>
#include <string>

#include <imgui.h>

namespace tavonel {
struct AppState;
}

namespace tavonel::docks {

struct SideDock {
  std::string id;
  int icon = 0;
  std::string tooltip;
  std::function<void()> toggle;
  std::function<bool()> open;
  std::function<bool()> onAir;
  std::function<float(float available)> width;
  std::function<void(AppState& app, ImVec2 position, ImVec2 size)> draw;
  std::string label;
};

}  // namespace tavonel::docks
