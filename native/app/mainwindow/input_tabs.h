#pragma once
// Input tabs: the operator's named, coloured groups of inputs and graphics, and the bar that chooses
// one. The chosen tab decides which cards the inputs panel lists; cards join a tab by being dropped on
// its button, and a tab is renamed, recoloured or removed in a small menu (right-click or double-click).
// Removing a tab, or a card from a tab, never deletes the input.
//
//   drawInputTabs (state, pos, w, h)     the bar: "All", one button per tab, the add-tab button, the menu
//   tabDropTarget (state)                the last item as a drop target for input and graphic cards
//   addInputTab (state, firstMember)     a new tab (palette colour, unique id), its menu opened
//   countTabInputs (state, tab)          members that name an existing input
//   renameInputTab (tab, typed)          trimmed, cut to 40 bytes on a character boundary
//   removeTabMember (state, tab, key)    takes a card out of a tab
// Member keys are "i:" + input id and "g:" + graphic id. Interface thread only.
#include <string>

#include <imgui.h>

namespace tavonel {
struct AppState;
struct InputTab;
}  // namespace tavonel

namespace tavonel::ui {

constexpr const char* kTabPalette[9] = {"#14b8a6", "#3b82f6", "#8b5cf6", "#ec4899", "#ef4444",
                                        "#f97316", "#eab308", "#22c55e", "#64748b"};
constexpr const char* kCardPayload = "TAVONEL_CARD";
constexpr const char* kGfxCardPayload = "TAVONEL_GFXCARD";

// The tab menu between frames: which tab it is for, the name being typed, the remove button's arming.
struct TabMenuState {
  std::string target;
  bool openRequest = false;
  bool removeArmed = false;
  std::string nameEdit;
  ImVec2 position;
  ImVec2 removeButton;  // centre of the remove button where it was last drawn (pointer tests)
};

void drawInputTabs(AppState& state, TabMenuState& menu, ImVec2 pos, float width, float height);
std::string tabDropTarget(const AppState& state);
// A new tab, its menu opened for its name.
InputTab& addInputTab(AppState& state, TabMenuState& menu, const std::string& firstMember);
int countTabInputs(const AppState& state, const InputTab& tab);
// False (and the name kept) when only white space was typed.
bool renameInputTab(InputTab& tab, const std::string& typed);
void removeTabMember(AppState& state, const std::string& tabId, const std::string& key);
// The tab whose id is the chosen one (the last match), or null for "All".
const InputTab* chosenTab(const AppState& state);
// 0xRRGGBB of a tab colour text; #14b8a6 unless it is "#" and six hexadecimal digits.
uint32_t tabColour(const std::string& colour);

// The tab menu's memory between frames, for tests to look at.

}  // namespace tavonel::ui
