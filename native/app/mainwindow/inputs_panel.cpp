/*
 * Draws the scrolling grid of cards and reports how many lie below the view. inputsPanel asks
 * inputsPanelLayout for one layout per call, draws each cell by its kind at the stored position,
 * then hands the same layout and the scroll position to cardsBelowView. Cells hold indices into
 * st.inputs and the setup graphics, not ids, so a layout fits only the state it was worked out
 * from. An add tile creates nothing itself: its click opens the request named in the tile table.
 */
#include "app/mainwindow/inputs_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/mainwindow/gfx_slots.h"
#include "app/mainwindow/input_tabs.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace kit::units;

using kit::tokens;
using nlohmann::json;


struct AddTile {
  const char* id;
  int icon;
  const char* label;
  const char* tooltip;
  const char* request;
};
// A cell's index picks the row here, and the layout's tile loop counts to 4 by itself, so a change
// in the number of tiles must be made in both places.
constexpr AddTile kTiles[4] = {
    {"##add_input", 1, "Add input", "Cameras, screens, videos, NDI, SRT, web pages, calls, Bible and more", "add-input"},
    {"##add_playlist", 4, "New playlist", "A list of videos that plays one after another as one input", "playlists:create"},
    {"##add_layers", 2, "New layers", "Stack videos, cameras, images and graphics into one input", "layers:new"},
    {"##add_ws", 3, "New workspace", "A new graphic: lower thirds, tickers, logos and more from the Library", "graphics:new"},
};

// A null tab stands for "All", so every key passes.
bool hasMember(const InputTab* tab, const std::string& key) {
  return !tab || std::find(tab->items.begin(), tab->items.end(), key) != tab->items.end();
}

// "minimized" is read only when it is a boolean: an older or hand-edited project may hold anything.
bool foldedObject(const json& v) { return jsonIsTrue(v, "minimized"); }

// Empty when the id is missing or not text; the layout then leaves the graphic out.
std::string graphicId(const json& g) {
  const auto it = g.find("id");
  return it != g.end() && it->is_string() ? it->get<std::string>() : "";
}

// Each edge starts its own dash at its first corner, and the last dash is cut at the edge's end.
// With dash 4 and gap 3, an edge of 16 gets 0-4, 7-11 and 14-16.
void dashedRect(ImDrawList* dl, ImVec2 a, ImVec2 b, float dash, float gap, ImU32 col, float thickness) {
  auto edge = [&](ImVec2 p, ImVec2 q) {
    const float len = std::hypot(q.x - p.x, q.y - p.y);
    // An edge without length has no direction; the division below would be by zero.
    if (len <= 0) return;
    const ImVec2 d((q.x - p.x) / len, (q.y - p.y) / len);
    for (float s = 0; s < len; s += dash + gap) {
      const float e = std::min(s + dash, len);
      dl->AddLine(ImVec2(p.x + d.x * s, p.y + d.y * s), ImVec2(p.x + d.x * e, p.y + d.y * e), col, thickness);
    }
  };
  edge(a, ImVec2(b.x, a.y));
  edge(ImVec2(b.x, a.y), b);
  edge(b, ImVec2(a.x, b.y));
  edge(ImVec2(a.x, b.y), a);
}

}  // namespace

PanelLayout inputsPanelLayout(const AppState& st, float panelWidth, const CardMetrics& m) {
  PanelLayout L;
  const InputTab* tab = chosenTab(st);
  L.tabChosen = tab != nullptr;
  std::vector<PanelCell> cells;
  // Runs parallel to cells: whatever is pushed to one must be pushed to the other, because the
  // flow loop reads both by the same index.
  std::vector<bool> folded;
  for (size_t i = 0; i < st.inputs.size(); ++i) {
    if (!hasMember(tab, "i:" + st.inputs[i].id)) continue;
    cells.push_back({PanelCell::InputCard, static_cast<int32_t>(i), {}, 0});
    folded.push_back(foldedObject(st.inputs[i].settings));
  }
  struct Graphic {
    int32_t index, key;
    bool folded;
  };
  std::vector<Graphic> graphics;
  if (st.setup.is_object() && st.setup.contains("graphics") && st.setup["graphics"].is_array()) {
    const json& arr = st.setup["graphics"];
    for (size_t i = 0; i < arr.size(); ++i) {
      const json& g = arr[i];
      // The mere presence of "overlayOf" excludes a graphic, whatever its value.
      if (!g.is_object() || g.contains("overlayOf")) continue;
      const std::string id = graphicId(g);
      if (id.empty() || !hasMember(tab, "g:" + id)) continue;
      const int32_t slot = st.gfxSlotOf(id);
      // Slot 0 sorts as 99, so slots 3, 0, 1 are listed as 1, 3, 0. The index stays the position
      // in the setup array, which the drawing needs after the sort.
      graphics.push_back({static_cast<int32_t>(i), slot == 0 ? 99 : slot, foldedObject(g)});
    }
  }
  // Stable, so graphics with the same key, such as several with slot 0, keep their document order.
  std::stable_sort(graphics.begin(), graphics.end(), [](const Graphic& a, const Graphic& b) { return a.key < b.key; });
  for (const Graphic& g : graphics) {
    cells.push_back({PanelCell::GraphicCard, g.index, {}, 0});
    folded.push_back(g.folded);
  }
  // Taken before the tiles are appended, which keeps them out of the count.
  L.listed = static_cast<int>(cells.size());
  if (!tab)
    for (int32_t t = 0; t < 4; ++t) {
      cells.push_back({PanelCell::AddTile, t, {}, 0});
      folded.push_back(false);
    }
  const float wrap = panelWidth - u(14);
  float x = 0, y = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const float w = folded[i] ? u(28) : m.outerWidth;
    // The x > 0 test keeps a card wider than the panel in the row it starts, instead of leaving an
    // empty row above it. With a unit of 1 px, cards 200 wide and a panel of 640, wrap is 626:
    // cards start at 0, 208 and 416, and the fourth would end at 824, so it wraps.
    if (x > 0 && x + w > wrap) {
      x = 0;
      y += m.height + u(8);
    }
    cells[i].pos = ImVec2(x + u(2), y + u(2));
    cells[i].width = w;
    x += w + (folded[i] ? u(6) : u(8));
  }
  L.contentHeight = cells.empty() ? 0 : y + m.height + u(8);
  L.cells = std::move(cells);
  return L;
}

// Counted from where the cards really are, so minimised cards (which pack more to a row) are not
// counted as hidden when they are in view.
int cardsBelowView(const PanelLayout& L, float panelHeight, float scroll, const CardMetrics& m) {
  // The gap added to the view height lets a row count as visible when its cards fit without the
  // gap under them. With cards 150 high, a gap of 8 and a panel of 300 at scroll 0, floor(308 /
  // 158) is 1 row, so cards from 158 down are counted, even those partly in view. Subtracting u(2)
  // undoes the layout's inset, and the half pixel absorbs float rounding.
  const float row = m.height + u(8);
  const int visibleRows = static_cast<int>(std::floor((panelHeight + scroll + u(8)) / row));
  const float firstHidden = static_cast<float>(visibleRows) * row;
  int n = 0;
  for (const PanelCell& c : L.cells)
    if (c.kind != PanelCell::AddTile && c.pos.y - u(2) >= firstHidden - 0.5f) ++n;
  return n;
}

int inputsPanel(AppState& st, ImVec2 pos, ImVec2 size, const CardSources& sources, bool scrollOneRow) {
  const CardMetrics m = cardMetrics();
  const PanelLayout L = inputsPanelLayout(st, size.x, m);
  ImGui::SetCursorScreenPos(pos);
  ImGui::BeginChild("inputs", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)), false,
                    ImGuiWindowFlags_NoBackground);
  // One step is the same row pitch as in the layout. ImGui applies the new scroll when the child
  // next begins, so this frame still draws and counts at the old position.
  if (scrollOneRow) ImGui::SetScrollY(ImGui::GetScrollY() + m.height + u(8));
  // The cursor position already includes the scroll, so adding a cell's position to it makes the
  // cards move with the content.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A copy of the graphics: a card's click may change the session document while the list is drawn.
  const json graphics = st.setup.is_object() && st.setup.contains("graphics") ? st.setup["graphics"] : json::array();
  for (const PanelCell& c : L.cells) {
    const ImVec2 p(origin.x + c.pos.x, origin.y + c.pos.y);
    if (c.kind == PanelCell::InputCard) {
      inputCard(st, c.index, p, sources);
    } else if (c.kind == PanelCell::GraphicCard) {
      if (graphics.is_array() && static_cast<size_t>(c.index) < graphics.size())
        graphicCard(st, graphics[static_cast<size_t>(c.index)], p, &sources);
    } else {
      const AddTile& t = kTiles[c.index];
      ImGui::SetCursorScreenPos(p);
      if (ImGui::InvisibleButton(t.id, ImVec2(m.outerWidth, m.height))) st.requests.open(t.request);
      const bool hovered = ImGui::IsItemHovered();
      if (hovered) ImGui::SetTooltip("%s", tr(t.tooltip).c_str());
      const uint32_t col = hovered ? tokens.primary : tokens.line2;
      dashedRect(dl, ImVec2(p.x + 0.5f, p.y + 0.5f), ImVec2(p.x + m.outerWidth - 0.5f, p.y + m.height - 0.5f), u(4), u(3),
                 kit::colour(col), 1);
      ImFont* f13 = kit::fonts().interRegular13;
      const std::string label = kit::shown(t.label);
      const ImVec2 ls = measure(f13, label);
      // Icon and label are centred as one block: icon 22, gap 6, then the text. Hence the icon's
      // centre at 11 and the label at 28 from the block's top.
      const float block = u(22) + u(6) + ls.y, top = p.y + (m.height - block) / 2;
      const uint32_t ic = hovered ? tokens.primary : tokens.textFaint;
      kit::drawIcon(t.icon, ImVec2(p.x + m.outerWidth / 2, top + u(11)), u(22), ic);
      kit::textAt(f13, ImVec2(p.x + (m.outerWidth - ls.x) / 2, top + u(28)), ic, label);
    }
  }
  // "All" always has its add tiles, so cells can be empty only under a chosen tab.
  if (const InputTab* tab = chosenTab(st); tab && L.cells.empty()) {
    kit::textAt(kit::fonts().interRegular13, ImVec2(origin.x + u(4), origin.y + u(14)), tokens.textFaint,
                "\"" + tab->name + "\"" + tr(" is empty \xe2\x80\x94 open All and drag inputs onto this tab"));
  }
  // The cells were placed by absolute positions; this one item spans the whole content, gap under
  // the last row included, so the scroll range matches contentHeight.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(std::max(size.x - u(12), 0.0f), L.contentHeight));
  // Must be read before EndChild, while the child is still the current window.
  const float scroll = ImGui::GetScrollY();
  ImGui::EndChild();

  if (st.dropHover) {
    // The foreground list is drawn over all windows and is not clipped to the child, so the cards
    // cannot cover the overlay.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImVec2 a = pos, b(pos.x + size.x, pos.y + size.y);
    fg->AddRectFilled(a, b, kit::colour(tokens.primary, 0.06f), u(6));
    dashedRect(fg, ImVec2(a.x + u(1), a.y + u(1)), ImVec2(b.x - u(1), b.y - u(1)), u(6), u(4), kit::colour(tokens.primary), u(2));
    ImFont* f = kit::fonts().interSemiBold13;
    const std::string text = kit::shown("Drop videos or photos to add them as inputs");
    const ImVec2 ts = measure(f, text);
    // The pill is the text plus 14 on each side and 8 above and below, centred across the panel
    // with its bottom edge 10 above the panel's.
    const ImVec2 pill((a.x + b.x - ts.x) / 2 - u(14), b.y - u(10) - ts.y - u(16));
    const ImVec2 pillMax(pill.x + ts.x + u(28), pill.y + ts.y + u(16));
    fg->AddRectFilled(ImVec2(pill.x, pill.y + u(3)), ImVec2(pillMax.x, pillMax.y + u(3)), kit::colour(0x000000, 0.35f), u(6));
    fg->AddRectFilled(pill, pillMax, kit::colour(tokens.primary), u(6));
    fg->AddText(font(f), font(f)->FontSize, ImVec2(pill.x + u(14), pill.y + u(8)), kit::colour(0xffffff), text.c_str());
  }
  return std::max(cardsBelowView(L, size.y, scroll, m), 0);
}

}  // namespace tavonel::ui
