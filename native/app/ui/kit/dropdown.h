#pragma once
// Dropdowns: a popup list of 30-unit rows under (or above) the control that opened it, with a soft
// shadow, optional header rows, a check mark on the chosen row and at most ten and a half rows
// visible, so a half row shows that it scrolls. The combo is a sunken field over such a list.
//
// A dropdown opened from the caller's own control: when the control is clicked, ImGui::OpenPopup(id);
// then every frame placeDropdown(anchor, rows), and while beginDropdown(id, width, rows) is true the
// rows (dropdownHeader, dropdownItem each under PushID of its index), then endDropdown().
//
//   popupHeight (rows)             30 units x min(max(rows, 1), 10.5) + 8 units, in pixels
//   dropdownTop (...)              where placeDropdown puts the popup's top edge (pure)
//   dropdownWidth (texts, min)     a width that fits the texts with the check mark
//   combo (label, choices, index, width)   bool: the index changed
#include <string>
#include <vector>

#include <imgui.h>

namespace tavonel::ui::kit {

// A monitor's work area in the interface's pixel space.
struct WorkArea {
  ImVec2 min, max;
};
// The work areas the window layer knows (empty: the main viewport's work area alone).
extern std::vector<WorkArea> monitorWorkAreas;

float popupHeight(int rows);
void pushDropdownStyle();
void drawShadowRings(float spread, float drop, float strength);
void drawPopupShadow();
float dropdownTop(ImVec2 anchorMin, ImVec2 anchorMax, int rows, const std::vector<WorkArea>& areas,
                  WorkArea fallback);
void placeDropdown(ImVec2 anchorMin, ImVec2 anchorMax, int rows, ImGuiCond cond = ImGuiCond_Always);
bool beginDropdown(const char* id, float width, int rows);
void endDropdown();
void dropdownHeader(const char* text);
bool dropdownItem(const char* label, bool selected, bool closeOnClick = true);
float dropdownWidth(const std::vector<std::string>& texts, float minimum);
bool combo(const char* label, const std::vector<std::string>& choices, int* index, float width = 0);

}  // namespace tavonel::ui::kit
