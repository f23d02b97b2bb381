/*
 * Builds popup lists and the combo on top of them, and works out where and how large a popup
 * opens. popupHeight turns a row count into a height, and both placement and sizing use it, so
 * they agree on the room a list takes. A caller's own list runs through placeDropdown,
 * beginDropdown, the rows and endDropdown; combo wraps the same rows in ImGui's combo, which
 * places its list itself. monitorWorkAreas is the one piece of state here that lasts between
 * calls.
 */
#include "app/ui/kit/dropdown.h"

#include <algorithm>

#include "app/ui/kit/draw.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/tr.h"

namespace tavonel::ui::kit {

using namespace detail;

std::vector<WorkArea> monitorWorkAreas;

// The row count is held between 1 and 10.5 before the padding is added: 0 rows give 38 units, 5
// give 158 and 20 give 323.
float popupHeight(int rows) {
  return u(30) * std::min(float(std::max(rows, 1)), 10.5f) + 2 * u(4);
}

// Pushes five variables and two colours. popDropdownStyle pops by those counts, so a push added
// here needs its pop there.
void pushDropdownStyle() {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(4), u(4)));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, colourVec(tokens.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, colourVec(tokens.line2));
}

namespace {
void popDropdownStyle() {
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(5);
}
}  // namespace

// Stacks 14 growing rectangles of faint black around the current window. Near the edge many
// overlap and look dark, further out fewer do, which makes the soft falloff. Each is cut into four
// strips that stay outside the window, so the shadow never tints its content.
void drawShadowRings(float spread, float drop, float strength) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* dl = window->DrawList;
  ImVec2 wa = window->Pos, wb(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
  ImU32 col = colour(0x000000, strength * 0.6f / 14.0f);
  for (int i = 1; i <= 14; ++i) {
    float e = float(i) * spread / 14.0f;
    ImVec2 ra(wa.x - e, wa.y - e + drop), rb(wb.x + e, wb.y + e + drop);
    // The drop moves every ring down, so a strip above the window exists only once the ring
    // outgrows it: with spread 16 and drop 12, from ring 11 on.
    if (ra.y < wa.y) dl->AddRectFilled(ra, ImVec2(rb.x, wa.y), col);
    if (rb.y > wb.y) dl->AddRectFilled(ImVec2(ra.x, std::max(ra.y, wb.y)), rb, col);
    dl->AddRectFilled(ImVec2(ra.x, std::max(wa.y, ra.y)), ImVec2(wa.x, std::min(wb.y, rb.y)), col);
    dl->AddRectFilled(ImVec2(wb.x, std::max(wa.y, ra.y)), ImVec2(rb.x, std::min(wb.y, rb.y)), col);
  }
}

// Needs the popup to be the current window. Its own clip rectangle would cut off everything
// outside it, hence the full-screen one while the rings are drawn.
void drawPopupShadow() {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRectFullScreen();
  drawShadowRings(u(16), u(12), 0.45f);
  drawShadowRings(u(3), u(2), 0.3f);
  dl->PopClipRect();
}

float dropdownTop(ImVec2 anchorMin, ImVec2 anchorMax, int rows, const std::vector<WorkArea>& areas,
                  WorkArea fallback) {
  float height = popupHeight(rows), gap = u(2);
  ImVec2 centre((anchorMin.x + anchorMax.x) / 2, (anchorMin.y + anchorMax.y) / 2);
  WorkArea area = fallback;
  bool found = false;
  for (const WorkArea& a : areas) {
    // The far edges are excluded, so a centre on the border between two adjoining monitors belongs
    // to just one of them.
    if (centre.x >= a.min.x && centre.y >= a.min.y && centre.x < a.max.x && centre.y < a.max.y) {
      area = a;  // the last one that holds the point
      found = true;
    }
  }
  (void)found;
  float y = anchorMax.y + gap;
  // Goes above only if the list overruns the bottom and there is more room above. In an area from
  // 0 to 1000 at scale 1, an anchor at 900 to 932 with 5 rows would end at 1092, so the top
  // becomes 900 - 2 - 158 = 740. The area's top edge is the limit.
  if (y + height > area.max.y && anchorMin.y - area.min.y > area.max.y - anchorMax.y) {
    y = std::max(anchorMin.y - gap - height, area.min.y);
  }
  return y;
}

// The position applies to the next window begun, so no other window may come between this call and
// beginDropdown.
void placeDropdown(ImVec2 anchorMin, ImVec2 anchorMax, int rows, ImGuiCond cond) {
  ImGuiViewport* vp = ImGui::GetMainViewport();
  WorkArea fallback{vp->WorkPos, ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y)};
  float y = dropdownTop(anchorMin, anchorMax, rows, monitorWorkAreas, fallback);
  ImGui::SetNextWindowPos(ImVec2(anchorMin.x, y), cond, ImVec2(0, 0));
}

namespace {
// Minimum and maximum width are equal, which fixes the width, while the height may not exceed what
// popupHeight allows.
void nextPopupSize(float width, int rows) {
  float h = popupHeight(rows);
  ImGui::SetNextWindowSize(ImVec2(width, h));
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, h));
}
}  // namespace

// The window takes its padding, border and colours during BeginPopup, so the style can be popped
// at once, open or not. Row spacing is read as rows are laid out, so it is pushed again and stays
// until endDropdown, which may be called only after a true result.
bool beginDropdown(const char* id, float width, int rows) {
  nextPopupSize(width, rows);
  pushDropdownStyle();
  bool open = ImGui::BeginPopup(id);
  popDropdownStyle();
  if (open) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    drawPopupShadow();
  }
  return open;
}

void endDropdown() {
  ImGui::PopStyleVar();
  ImGui::EndPopup();
}

void dropdownHeader(const char* text) {
  ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), u(24)));
  ImVec2 a = itemMin(), b = itemMax();
  ImFont* font = fontOr(fonts().interSemiBold11);
  std::string s = tr(text);
  ImGui::GetWindowDrawList()->AddText(font, font->FontSize, ImVec2(std::floor(a.x + u(10)), std::floor(b.y - (u(4) + font->FontSize))),
                                      colour(tokens.textFaint), s.c_str());
}

bool dropdownItem(const char* label, bool selected, bool closeOnClick) {
  ImGui::PushID(label);
  // ImGui asserts on a button of zero size, so the width is kept at 1 pixel or more.
  bool clicked = ImGui::InvisibleButton("##o", ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), u(30)));
  bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImVec2 a = itemMin(), b = itemMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (selected) {
    // Centres the chosen row only in the frame the popup appears; doing it later would fight the
    // user's scrolling.
    if (ImGui::IsWindowAppearing()) ImGui::SetScrollHereY(0.5f);
    dl->AddRectFilled(a, b, colour(mixColour(tokens.panel2, tokens.primary, hovered ? 0.24f : 0.16f)));
    dl->AddRectFilled(a, ImVec2(a.x + u(2), b.y), colour(tokens.primary));
  } else if (hovered) {
    dl->AddRectFilled(a, b, colour(tokens.panel2));
  }
  float textAlpha = selected || hovered ? 1.0f : 0.82f;
  ImFont* font = fontOr(fonts().interRegular13);
  std::string s = shown(label);
  dl->AddText(font, font->FontSize, ImVec2(std::floor(a.x + u(30)), std::floor(a.y + (u(30) - font->FontSize) / 2)),
              colour(tokens.text, textAlpha), s.c_str());
  if (selected) drawIcon(28, ImVec2(a.x + u(16), (a.y + b.y) / 2), u(11), tokens.primary, 1.0f);
  if (clicked && closeOnClick) ImGui::CloseCurrentPopup();
  return clicked;
}

float dropdownWidth(const std::vector<std::string>& texts, float minimum) {
  ImFont* font = fontOr(fonts().interRegular13);
  float widest = 0;
  for (const std::string& t : texts) widest = std::max(widest, measure(font, shown(t)).x);
  // Rows start their text 30 units in and keep 10 free after it, and the popup pads 4 on each
  // side, 48 in all. At scale 1 a widest text of 100 pixels gives 110 + 48 = 158.
  return std::max(widest * 1.1f + 2 * u(10) + u(20) + 2 * u(4), minimum);
}

bool combo(const char* label, const std::vector<std::string>& choices, int* index, float width) {
  ImGui::PushID(label);
  fieldLabel(label);
  pushFieldStyle();
  ImGui::PushStyleColor(ImGuiCol_Button, colourVec(tokens.bg2));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colourVec(tokens.bg2));
  float w = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  ImGui::SetNextItemWidth(w);
  ImVec2 corner = ImGui::GetCursorScreenPos();
  int n = int(choices.size());
  // An index outside the list, such as -1 for no choice, shows an empty field.
  std::string current = *index >= 0 && *index < n ? shown(choices[size_t(*index)]) : std::string();
  nextPopupSize(dropdownWidth(choices, w), std::max(n, 1));
  pushDropdownStyle();
  bool open = ImGui::BeginCombo("##c", current.c_str(), ImGuiComboFlags_NoArrowButton | ImGuiComboFlags_HeightLargest);
  popDropdownStyle();
  bool changed = false;
  if (open) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    drawPopupShadow();
    for (int i = 0; i < n; ++i) {
      // The row number joins the ID, so two choices with the same text remain separate rows.
      ImGui::PushID(i);
      if (dropdownItem(choices[size_t(i)].c_str(), i == *index, true)) {
        *index = i;
        changed = true;
      }
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::EndCombo();
  }
  // Drawn after EndCombo so that the frame and icon go into the window holding the field, not into
  // the popup's draw list.
  ImVec2 max(corner.x + w, corner.y + ImGui::GetFrameHeight());
  drawFieldFrame(corner, max, open);
  drawIcon(16, ImVec2(max.x - u(14), (corner.y + max.y) / 2), u(10), open ? tokens.text : tokens.textDim,
           styleAlpha());
  ImGui::PopStyleColor(2);
  popFieldStyle();
  ImGui::PopID();
  return changed;
}

}  // namespace tavonel::ui::kit
