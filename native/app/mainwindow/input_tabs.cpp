/*
 * Draws the row of tabs that filter the inputs, and the pop-up menu that renames, recolours or
 * removes one. Everything is redrawn each frame: a button, drop or menu action writes straight
 * into the application state and raises inputTabsChanged when the tabs or the active one are
 * altered. Members are plain strings, "i:" plus an input's id or "g:" plus a graphic card's text,
 * and tabs are found by id because the vector moves them. The menu lives across frames in
 * TabMenuState; it is drawn after the bar, so a request raised by any button opens it in the same
 * frame.
 */
#include "app/mainwindow/input_tabs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/mainwindow/switcher_view.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/text.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace kit::units;

using kit::tokens;

// ASCII white space only, so a non-breaking space in UTF-8 is kept as part of a name.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Only records the request; drawTabMenu opens the popup later. The tab is remembered by id, since
// a pointer would dangle once the vector grows or shrinks. Clearing removeArmed makes each opening
// need two clicks again before a tab goes.
void openMenuFor(TabMenuState& m, const InputTab& tab) {
  m.target = tab.id;
  m.openRequest = true;
  m.removeArmed = false;
  m.nameEdit = tab.name;
}

// Null when no tab has the id. The pointer holds only until a tab is added or removed.
InputTab* findTab(AppState& st, const std::string& id) {
  InputTab* found = nullptr;
  for (InputTab& t : st.inputTabs)
    if (t.id == id) found = &t;
  return found;
}

// A member the tab lacks is appended; one it holds changes nothing.
void addMember(AppState& st, InputTab& tab, const std::string& key) {
  // tabDropTarget gives an empty key on frames without a drop, so the bar can call this every
  // frame.
  if (key.empty() || std::find(tab.items.begin(), tab.items.end(), key) != tab.items.end()) return;
  tab.items.push_back(key);
  st.inputTabsChanged = true;
}

// The bar's running position, shared by its buttons.
struct Bar {
  // Only bx advances from button to button; by and bh stay fixed for the row.
  float bx = 0, by = 0, bh = 0;
};

// Draws one button, moves the bar past it and tells whether it was clicked. In units, a coloured
// dot, a label 60 wide and a one-digit count give 8 + 8 + 6 + 60 + 6 + 18 + 8 = 114, and the next
// button starts 4 further on. Callers then ask about the last ImGui item, so the painting after
// flatButton must not submit another one.
bool drawTabButton(Bar& bar, const char* id, const std::string& label, int count, uint32_t colour, bool isAll,
                   bool active) {
  ImFont* mono = kit::fonts().monoSemiBold12;
  ImFont* f13 = kit::fonts().interMedium13;
  char countText[16];
  std::snprintf(countText, sizeof countText, "%d", count);
  const float cw = std::max(measure(mono, countText).x + u(10), u(18));
  const std::string shownLabel = kit::shown(label);
  const float lw = std::min(measure(f13, shownLabel).x, u(140));
  const float ld = isAll ? u(12) : u(8);
  const float bw = u(8) + ld + u(6) + lw + u(6) + cw + u(8);
  bool hovered = false;
  const ImVec2 p(bar.bx, bar.by);
  // The fill travels as int64_t so that -1 stays distinct from every 32-bit colour.
  const bool clicked = flatButton(id, p, ImVec2(bw, bar.bh), active ? static_cast<int64_t>(tokens.panel2) : -1, -1,
                                  &hovered);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered && !active) dl->AddRectFilled(p, ImVec2(p.x + bw, p.y + bar.bh), kit::colour(0xffffff, 0.045f), u(4));
  if (isAll) kit::drawIcon(19, ImVec2(p.x + u(14), p.y + bar.bh / 2), u(11), tokens.textFaint);
  else dl->AddCircleFilled(ImVec2(p.x + u(12), p.y + bar.bh / 2), u(4), kit::colour(colour), 12);
  // Cut from the end, a whole character at a time, until it fits (no ellipsis).
  std::string cut = shownLabel;
  while (!cut.empty() && measure(f13, cut).x > lw) cut = cutOnCharacter(cut, cut.size() - 1);
  // Repeats the first terms of bw; change both together or the label and the count drift out of
  // the button.
  const float lx = p.x + u(8) + ld + u(6);
  kit::textAt(f13, ImVec2(lx, p.y + (bar.bh - font(f13)->FontSize) / 2), active || hovered ? tokens.text : tokens.textDim,
              cut);
  const ImVec2 pill(lx + lw + u(6), p.y + (bar.bh - u(16)) / 2);
  const ImU32 pillFill = !active ? kit::colour(0xffffff, 0.06f) : isAll ? kit::colour(0xffffff, 0.14f) : kit::colour(colour, 0.28f);
  dl->AddRectFilled(pill, ImVec2(pill.x + cw, pill.y + u(16)), pillFill, u(3));
  drawTextCentred(mono, pill, ImVec2(pill.x + cw, pill.y + u(16)), active ? tokens.text : tokens.textFaint, countText);
  bar.bx += bw + u(4);
  return clicked;
}

void drawTabMenu(AppState& st, TabMenuState& m, float barTop) {
  if (m.openRequest) {
    ImGui::OpenPopup("##tabmenu");
    m.openRequest = false;
    // A menu opened by creating a tab from a shortcut may come without a pointer on the window.
    const float mx = ImGui::IsMousePosValid() ? ImGui::GetIO().MousePos.x : 32;
    // Taken once at opening, so the menu stays put while the pointer moves.
    m.position = ImVec2(mx - u(20), barTop - u(4));
  }
  // The pivot (0, 1) pins the bottom left corner, so the menu grows upwards from just above the
  // bar.
  ImGui::SetNextWindowPos(m.position, ImGuiCond_Always, ImVec2(0, 1));
  // Begin reads the padding and background, so both are popped right after it, before the early
  // return, to keep the stacks balanced when the menu is closed.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(12), u(12)));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, kit::colourVec(tokens.panel));
  const bool open = ImGui::BeginPopup("##tabmenu");
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (!open) return;
  // Looked up afresh each frame. If the tab has gone the menu closes, and EndPopup is still due
  // because BeginPopup returned true.
  InputTab* tab = findTab(st, m.target);
  if (!tab) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  // Removal waits until after EndPopup, because tab points into the vector that the erase shifts.
  std::string removeId;
  // One line of text in the popup's own font and colour.
  auto line = [](ImFont* f, uint32_t rgb, const char* text) {
    ImGui::PushFont(font(f));
    ImGui::PushStyleColor(ImGuiCol_Text, kit::colourVec(rgb));
    ImGui::TextUnformatted(tr(text).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
  };
  ImFont* f11 = kit::fonts().interSemiBold11;
  line(f11, tokens.textDim, "TAB NAME");
  // Focus is taken in the first frame only; asking every frame would hold the keyboard in this
  // field.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  // A blank field is refused by renameInputTab, so the tab keeps its last valid name while the
  // operator retypes.
  if (kit::textField("##tabname", &m.nameEdit, u(220)) && renameInputTab(*tab, m.nameEdit)) st.inputTabsChanged = true;
  ImGui::Dummy(ImVec2(0, u(6)));
  line(f11, tokens.textDim, "COLOUR");
  const ImVec2 c = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 9; ++i) {
    const ImVec2 centre(c.x + u(11) + u(24) * static_cast<float>(i), c.y + u(11));
    // The nine swatches share the label "##col"; the index keeps their ids apart.
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(ImVec2(centre.x - u(10), centre.y - u(10)));
    if (ImGui::InvisibleButton("##col", ImVec2(u(20), u(20)))) {
      tab->color = kTabPalette[i];
      st.inputTabsChanged = true;
    }
    ImGui::PopID();
    // Painted after the click is handled, so the ring moves to the new colour in the same frame.
    dl->AddCircleFilled(centre, u(9), kit::colour(tabColour(kTabPalette[i])), 16);
    if (tab->color == kTabPalette[i]) dl->AddCircle(centre, u(10.5f), kit::colour(0xffffff), 16, u(2));
  }
  ImGui::SetCursorScreenPos(ImVec2(c.x, c.y + u(26)));
  ImGui::Dummy(ImVec2(u(220), u(4)));
  // Read before the button changes it: the first click only arms, and a later one removes.
  const bool armed = m.removeArmed;
  const ImVec2 buttonAt = ImGui::GetCursorScreenPos();
  // The middle of the button: 110 is half of its 220 units of width.
  m.removeButton = ImVec2(buttonAt.x + u(110), buttonAt.y + kit::controlHeight(kit::Small) / 2);
  if (kit::button(armed ? "Click again: remove the tab##tabremove" : "Remove tab##tabremove",
                  armed ? kit::DangerSolid : kit::Danger, kit::Small, false, u(220))) {
    if (armed) {
      removeId = tab->id;
      ImGui::CloseCurrentPopup();
    }
    m.removeArmed = true;
  }
  line(kit::fonts().interRegular12, tokens.textFaint, "Its inputs are not deleted \xe2\x80\x94 they stay in All.");
  ImGui::EndPopup();
  if (removeId.empty()) return;
  st.inputTabs.erase(std::remove_if(st.inputTabs.begin(), st.inputTabs.end(),
                                    [&](const InputTab& t) { return t.id == removeId; }),
                     st.inputTabs.end());
  // Without this the active id would name a tab that no longer exists.
  if (st.activeTab == removeId) st.activeTab = "all";
  st.inputTabsChanged = true;
}

}  // namespace

// Reads "#rrggbb" in either case, one hex digit at a time: "#ff8000" gives 0xff8000. Another
// length, a missing # or a bad digit gives the default teal.
uint32_t tabColour(const std::string& colour) {
  if (colour.size() != 7 || colour[0] != '#') return 0x14b8a6;
  uint32_t v = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char ch = colour[i];
    const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    if (d < 0) return 0x14b8a6;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

// Null when no tab has the active id, as with "all"; ids made by addInputTab start with "t", so
// they cannot clash with it.
const InputTab* chosenTab(const AppState& st) {
  const InputTab* found = nullptr;
  for (const InputTab& t : st.inputTabs)
    if (t.id == st.activeTab) found = &t;
  return found;
}

// Members whose input is gone, and graphics, are not counted: "i:a", "i:gone" and "g:x" count as 1
// when only input a exists.
int countTabInputs(const AppState& st, const InputTab& tab) {
  int n = 0;
  for (const std::string& key : tab.items)
    if (key.rfind("i:", 0) == 0 && st.findInput(key.substr(2)) >= 0) ++n;
  return n;
}

// Trims both ends and cuts to 40 without splitting a character. Blank text returns false and
// leaves the name alone.
bool renameInputTab(InputTab& tab, const std::string& typed) {
  size_t a = 0, b = typed.size();
  while (a < b && isSpace(typed[a])) ++a;
  while (b > a && isSpace(typed[b - 1])) --b;
  if (a == b) return false;
  tab.name = cutOnCharacter(typed.substr(a, b - a), 40);
  return true;
}

void removeTabMember(AppState& st, const std::string& tabId, const std::string& key) {
  InputTab* tab = findTab(st, tabId);
  if (!tab) return;
  tab->items.erase(std::remove(tab->items.begin(), tab->items.end(), key), tab->items.end());
  st.inputTabsChanged = true;
}

// Appends a tab and asks for its menu, so it can be named at once. The returned reference holds
// only until the tabs change again.
InputTab& addInputTab(AppState& st, TabMenuState& menu, const std::string& firstMember) {
  const size_t count = st.inputTabs.size();
  const int n = static_cast<int>(count) + 1;
  InputTab tab;
  if (count == 0) {
    tab.color = kTabPalette[0];
  } else {
    // Stands only when all nine colours are in use: with ten tabs, 10 % 9 picks palette entry 1.
    // Otherwise the first unused colour replaces it.
    tab.color = kTabPalette[count % 9];
    for (const char* c : kTabPalette) {
      const bool used = std::any_of(st.inputTabs.begin(), st.inputTabs.end(), [&](const InputTab& t) { return t.color == c; });
      if (!used) {
        tab.color = c;
        break;
      }
    }
  }
  // The number in the id grows until no tab has it: a tab removed and one added within the same
  // second would otherwise come back with the id of a tab that is still there.
  const unsigned long long now = static_cast<unsigned long long>(std::time(nullptr));
  for (int k = n;; ++k) {
    char id[48];
    std::snprintf(id, sizeof id, "t%llx%d", now, k);
    if (!findTab(st, id)) {
      tab.id = id;
      break;
    }
  }
  tab.name = "Tab " + std::to_string(n);
  if (!firstMember.empty()) tab.items.push_back(firstMember);
  st.inputTabs.push_back(std::move(tab));
  st.inputTabsChanged = true;
  openMenuFor(menu, st.inputTabs.back());
  return st.inputTabs.back();
}

// Belongs to the ImGui item submitted just before the call, so call it right after that item. The
// result is empty until the mouse button is released over it with a card.
std::string tabDropTarget(const AppState& st) {
  std::string member;
  if (!ImGui::BeginDragDropTarget()) return member;
  if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kCardPayload)) {
    if (p->DataSize == static_cast<int>(sizeof(int32_t))) {
      int32_t index = 0;
      std::memcpy(&index, p->Data, sizeof index);
      // The index was stored when the drag began and the list may have shrunk since, so it is
      // checked before use.
      if (index >= 0 && static_cast<size_t>(index) < st.inputs.size())
        member = "i:" + st.inputs[static_cast<size_t>(index)].id;
    }
  } else if (const ImGuiPayload* g = ImGui::AcceptDragDropPayload(kGfxCardPayload)) {
    // The length is bounded by DataSize, so a payload without a closing zero is not read past its
    // end.
    const char* data = static_cast<const char*>(g->Data);
    if (g->DataSize > 0) member = "g:" + std::string(data, strnlen(data, static_cast<size_t>(g->DataSize)));
  }
  ImGui::EndDragDropTarget();
  return member;
}

void drawInputTabs(AppState& st, TabMenuState& menu, ImVec2 pos, float width, float height) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddLine(pos, ImVec2(pos.x + width, pos.y), kit::colour(tokens.line));
  // The floor of 1 matters for a very low bar, as InvisibleButton does not accept a zero size.
  Bar bar{pos.x + u(12), pos.y + u(5), std::max(height - u(10), 1.0f)};
  if (drawTabButton(bar, "##tab-all", "All", static_cast<int>(st.inputs.size()), 0, true, st.activeTab == "all")) {
    st.activeTab = "all";
    st.inputTabsChanged = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Every input and graphic").c_str());
  const bool rightClicked = ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  const bool doubleClicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  // Index loop: a drop or a menu may not add tabs here, but the vector is read after each button.
  for (size_t i = 0; i < st.inputTabs.size(); ++i) {
    // The reference stays good through the loop: tabs are added and removed only after it ends.
    InputTab& tab = st.inputTabs[i];
    ImGui::PushID(tab.id.c_str());
    const bool active = st.activeTab == tab.id;
    if (drawTabButton(bar, "##tab", tab.name, countTabInputs(st, tab), tabColour(tab.color), false, active)) {
      st.activeTab = tab.id;
      st.inputTabsChanged = true;
    }
    const std::string dropped = tabDropTarget(st);
    addMember(st, tab, dropped);
    if (ImGui::IsItemHovered()) {
      if (rightClicked || doubleClicked) openMenuFor(menu, tab);
      char tip[512];
      std::snprintf(tip, sizeof tip,
                    tr("%s \xe2\x80\x94 drop inputs here to add them \xc2\xb7 double-click or right-click to rename, "
                       "recolour or remove")
                        .c_str(),
                    tab.name.c_str());
      ImGui::SetTooltip("%s", tip);
    }
    ImGui::PopID();
  }
  const ImVec2 ap(bar.bx, bar.by);
  ImGui::SetCursorScreenPos(ap);
  const bool addClicked = ImGui::InvisibleButton("##tab-add", ImVec2(u(64), bar.bh));
  const bool addHovered = ImGui::IsItemHovered();
  // Must come before another item is submitted, or the drop target would attach to that one.
  const std::string droppedOnAdd = tabDropTarget(st);
  if (addHovered) {
    dl->AddRectFilled(ap, ImVec2(ap.x + u(64), ap.y + bar.bh), kit::colour(0xffffff, 0.05f));
    ImGui::SetTooltip("%s", tr("New tab \xc2\xb7 or drop an input here to start one with it").c_str());
  }
  const uint32_t addColour = addHovered ? tokens.text : tokens.textFaint;
  kit::drawIcon(1, ImVec2(ap.x + u(10), ap.y + bar.bh / 2), u(9), addColour);
  ImFont* f13 = kit::fonts().interRegular13;
  kit::textAt(f13, ImVec2(ap.x + u(20), ap.y + (bar.bh - font(f13)->FontSize) / 2), addColour, "Tab");
  if (addClicked) addInputTab(st, menu, "");
  else if (!droppedOnAdd.empty()) addInputTab(st, menu, droppedOnAdd);

  drawTabMenu(st, menu, pos.y);

  ImFont* f12 = kit::fonts().interRegular12;
  const std::string hint = kit::shown("Drag inputs onto a tab \xc2\xb7 right-click a tab to edit it");
  const float hx = pos.x + width - measure(f12, hint).x - u(12);
  // The hint appears only if it starts at least 16 units clear of the add button, which is 64
  // wide; a crowded bar drops it.
  if (hx > ap.x + u(80)) kit::textAt(f12, ImVec2(hx, pos.y + (height - font(f12)->FontSize) / 2), tokens.textFaint, hint);
}

}  // namespace tavonel::ui
