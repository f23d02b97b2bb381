// The properties column's frame, the workspace header, the LAYERS list, the PROPERTIES heading with
// the selected item's header and placement, the tab bar and the Parts section.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/properties.h"
#include "app/graphics/page/saving.h"
#include "app/graphics/page/workspaces_list.h"
#include "app/models/graphics/catalogue.h"
#include "app/pages/page_text.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

// Reserves vertical space and nothing else. drawPropertiesColumn sets ItemSpacing to zero for the
// whole column, so fields sit flush against each other unless a gap or a Dummy is placed between
// them.
void props::gap(float units) { ImGui::Dummy(ImVec2(1, u(units))); }

// Draws translated text that wraps inside the given width. The wrap position is measured in window
// coordinates, so the cursor's own x is added to the width; without it, text in an indented spot
// would wrap too early. A null font falls back to interRegular12.
void props::wrapped(const std::string& text, uint32_t rgb, float width, ImFont* font) {
  ImGui::PushFont(kit::units::font(font ? font : kit::fonts().interRegular12));
  ImGui::PushStyleColor(ImGuiCol_Text, kit::colourVec(rgb));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(tr(text).c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// One captioned combo bound to a string key of the item. The caller passes the value to show,
// often with a default, as a copy; the item is written and marked changed only when valueCombo
// returns true. Showing a default therefore never stores it.
void props::choiceField(GraphicsEditorState& ed, json& item, const std::string& caption, const char* id, const char* key,
                        const std::vector<Option>& options, std::string current, float width) {
  fieldCaption(caption);
  if (valueCombo(id, options, &current, width)) {
    item[key] = current;
    markChanged(ed);
  }
  gap(16);
}

using graphics::itemIcon;
using graphics::itemKindLabel;

namespace {

// Measures a label the way it will look in capitals, so that callers can place things beside or
// around it. It translates first, then raises the case, then adds the letter spacing once per
// character. With a fontPx of 11 and a spacing of 0.06, the six characters of "Layers" add 11 x
// 0.06 x 6 = 3.96 pixels to the plain text width.
float capsWidth(ImFont* font, const std::string& label, float spacing) {
  std::string upper = tr(label);
  // Only ASCII letters are raised. Bytes of multi-byte UTF-8 characters lie outside a to z and
  // pass through unchanged, so translated text is not corrupted.
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  size_t chars = 0;
  // Counts characters through nextCharStart, not bytes, because an accented letter takes several
  // bytes but gets the spacing once.
  for (size_t i = 0; i < upper.size(); i = nextCharStart(upper, i)) ++chars;
  return textWidth(font, upper) + kit::fontPx(font) * spacing * static_cast<float>(chars);
}

// Draws a rule at the cursor and reserves one pixel of height, so the next item starts below it.
void line(float width, uint32_t rgb) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + width, p.y), kit::colour(rgb), 1.0f);
  ImGui::Dummy(ImVec2(width, 1));
}

// Paints the slot box, the status pill, the name and the item count straight onto the draw list.
// None of that moves the layout cursor, so the function advances it by hand at the end. The pill
// is placed before the name because the name is shortened to whatever room the pill leaves.
void drawHeader(GraphicsPage& page, AppState& app, float width) {
  GraphicsEditorState& ed = page.editor;
  const json& ws = ed.workingCopy;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 P = ImGui::GetCursorScreenPos();
  // A new workspace counts as slot 0 whatever its working copy says, so it gets the dashed box
  // with a dash instead of a number.
  const int slot = ed.isNew ? 0 : static_cast<int>(graphics::gfxNum(ws, "slot", 0));
  const ImVec2 b1(P.x + u(30), P.y + u(30));
  if (slot > 0) {
    dl->AddRectFilled(P, b1, kit::colour(tokens.raise));
    dl->AddRect(P, b1, kit::colour(tokens.line2), 0, 0, 1.0f);
    ImFont* f = kit::units::font(kit::fonts().monoRegular13);
    const std::string n = std::to_string(slot);
    kit::textAt(f, ImVec2(P.x + (u(30) - textWidth(f, n)) / 2, P.y + (u(30) - f->FontSize) / 2), tokens.text, n);
  } else {
    dl->AddRectFilled(P, b1, IM_COL32(0, 0, 0, 89));
    drawDashedRect(dl, P, b1, kit::colour(tokens.line2), u(3), u(3));
    ImFont* f = kit::units::font(kit::fonts().monoRegular13);
    const char* dash = "\xe2\x80\x93";
    kit::textAt(f, ImVec2(P.x + (u(30) - textWidth(f, dash)) / 2, P.y + (u(30) - f->FontSize) / 2), tokens.textFaint, dash);
  }
  const std::string pill = statusPillText(graphicOnAir(app, ed.editedWorkspaceId), ed.isNew, ed.dirty);
  float nameRight = P.x + width;
  if (!pill.empty()) {
    ImFont* f = kit::units::font(kit::fonts().interSemiBold11);
    // The pill's width is its text plus 7 units on each side. The spacing passed here must equal
    // the one given to drawCapsLabel below, or the text will no longer sit centred in the pill.
    const float tw = capsWidth(f, pill, 0.06f);
    const float pw = tw + 2 * u(7), ph = f->FontSize + u(6);
    const ImVec2 a(P.x + width - pw, P.y + (u(30) - ph) / 2), z(P.x + width, a.y + ph);
    // Compares with the untranslated text from statusPillText. If that wording changes there and
    // not here, an on-air workspace would get the warning colours.
    const bool onAir = pill == "ON AIR";
    if (onAir) {
      dl->AddRectFilled(a, z, kit::colour(tokens.pgm), ph / 2);
    } else {
      dl->AddRectFilled(a, z, kit::colour(tokens.warn, 0.16f), ph / 2);
      dl->AddRect(a, z, kit::colour(tokens.warn, 0.55f), ph / 2, 0, 1.0f);
    }
    drawCapsLabel(f, ImVec2(a.x + u(7), a.y + u(3)), onAir ? 0xffffff : tokens.warn, pill, 0.06f);
    nameRight = a.x - u(8);
  }
  ImFont* nf = kit::units::font(kit::fonts().interSemiBold13);
  const std::string nameShown = ws.contains("name") && ws["name"].is_string() ? ws["name"].get<std::string>() : "Workspace";
  const float nx = P.x + u(30) + u(10);
  // The width is held at zero or more, since a long translated pill in a narrow column can reach
  // past the start of the name.
  kit::textAt(nf, ImVec2(nx, P.y), tokens.text, ellipsize(nf, nameShown, std::max(0.0f, nameRight - nx)));
  ImFont* sf = kit::units::font(kit::fonts().interRegular11);
  const size_t n = ws.contains("layers") && ws["layers"].is_array() ? ws["layers"].size() : 0;
  kit::textAt(sf, ImVec2(nx, P.y + u(17)), tokens.textFaint, tr("Workspace") + " \xc2\xb7 " + itemCountText(n));
  // Moves below the hand-drawn block, then submits a zero-height item there so that the scrolling
  // child counts the block as part of its content.
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + u(30) + u(12)));
  ImGui::Dummy(ImVec2(width, 0));
}

// What the rows ask for during one pass. drawLayers carries it out after its loop, because
// swapping or erasing in the middle would change the array while rows still use its indexes and
// references.
struct RowRequests {
  std::optional<std::pair<size_t, size_t>> swap;
  std::optional<size_t> removal;
};

// Draws one layer as a full-width invisible button with the smaller buttons laid on top.
// Visibility and lock are changed on the item at once, while reordering and removal are only noted
// in asks. Selection goes by id, so an item with an empty id never shows as selected.
void drawLayerRow(GraphicsPage& page, json& layers, size_t index, float width, RowRequests& asks) {
  GraphicsEditorState& ed = page.editor;
  json& item = layers[index];
  const std::string id = jsonStr(item, "id");
  const size_t count = layers.size();
  // Scopes the widget ids to the item's id, so "##eye" in one row differs from "##eye" in the next
  // and follows its item when the order changes.
  ImGui::PushID(id.c_str());
  ImFont* nameFont = kit::units::font(kit::fonts().interMedium12);
  ImFont* kindFont = kit::units::font(kit::fonts().interRegular11);
  const float h = lineHeight(nameFont, 1.4f) + lineHeight(kindFont, 1.4f) + 2 * u(4);
  const ImVec2 P = ImGui::GetCursorScreenPos();
  if (ImGui::InvisibleButton("##row", ImVec2(width, h))) ed.selectedItemId = id;
  // Lets the buttons submitted later take the mouse although the row's own button covers the same
  // area. Without it the row would swallow their clicks.
  ImGui::SetItemAllowOverlap();
  const bool hovered = ImGui::IsItemHovered();
  const bool selected = !id.empty() && ed.selectedItemId == id;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (selected) {
    dl->AddRectFilled(P, ImVec2(P.x + width, P.y + h), kit::colour(tokens.panel2));
    dl->AddRectFilled(P, ImVec2(P.x + u(2), P.y + h), kit::colour(tokens.primary));
  } else if (hovered) {
    dl->AddRectFilled(P, ImVec2(P.x + width, P.y + h), IM_COL32(255, 255, 255, 11));
  }
  // Both flags are read once, before their buttons run, so the rest of the row is drawn with one
  // consistent state and a click shows on the next pass.
  const bool hidden = graphics::gfxBool(item, "hidden", false);
  const bool locked = graphics::gfxBool(item, "locked", false);
  const float by = P.y + (h - u(24)) / 2;
  float x = P.x + u(6);
  // A flag's button: a click sets the flag, or takes it off the item again.
  auto flagButton = [&](const char* button, const char* flag, bool on, int icon, const char* tip, uint32_t ink) {
    ImGui::SetCursorScreenPos(ImVec2(x, by));
    if (quietIconButton(button, icon, tip, true, ink, u(24), u(13))) {
      // Turning a flag off erases the key instead of storing false. The readers default to false,
      // so the item ends up the same as one that never had the flag.
      if (on)
        item.erase(flag);
      else
        item[flag] = true;
      markChanged(ed);
    }
    x += u(24) + u(6);
  };
  flagButton("##eye", "hidden", hidden, hidden ? 20 : 13,
             hidden ? "Hidden \xe2\x80\x94 click to show" : "Click to hide this item", tokens.textDim);
  flagButton("##lock", "locked", locked, locked ? 67 : 68,
             locked ? "Locked \xe2\x80\x94 click to unlock" : "Lock (stays put; canvas clicks reach the items below)",
             locked ? tokens.warn : tokens.textDim);
  const bool lit = selected || hovered;
  kit::drawIcon(itemIcon(item), ImVec2(x + u(15) / 2, P.y + h / 2), u(15), lit ? tokens.text : tokens.textDim,
                hidden ? 0.45f : 1.0f);
  x += u(15) + u(6);
  // Right-hand buttons.
  const float rightStart = P.x + width - u(4) - 3 * u(24) - 2 * u(6);
  // Hidden wins over locked when both are set. This fades the two text lines; the icon is dimmed
  // for hidden items only.
  const float alpha = hidden ? 0.45f : locked ? 0.7f : 1.0f;
  const std::string kind = itemKindLabel(item);
  const std::string name = item.contains("name") && item["name"].is_string() ? item["name"].get<std::string>() : kind;
  // The room between the icon and the right-hand buttons. Those take 3 x 24 plus 2 x 6 plus a
  // margin of 4, or 88 units from the right edge, and a further 6 are kept clear.
  const float textW = std::max(0.0f, rightStart - u(6) - x);
  const float ty = P.y + (h - lineHeight(nameFont, 1.4f) - lineHeight(kindFont, 1.4f)) / 2;
  kit::textAt(nameFont, ImVec2(x, ty), lit ? tokens.text : tokens.textDim, ellipsize(nameFont, name, textW), alpha);
  kit::textAt(kindFont, ImVec2(x, ty + lineHeight(nameFont, 1.4f)), tokens.textFaint, ellipsize(kindFont, tr(kind), textW), alpha);
  float rx = rightStart;
  ImGui::SetCursorScreenPos(ImVec2(rx, by));
  // A higher index lies further forward, so forward means index + 1 and the last layer cannot go
  // further. With three layers, index 1 asks for the swap (1, 2), while index 2 has the button
  // disabled.
  if (quietIconButton("##up", 69, "Bring forward", index + 1 < count, tokens.textDim, u(24), u(13)))
    asks.swap = std::make_pair(index, index + 1);
  rx += u(24) + u(6);
  ImGui::SetCursorScreenPos(ImVec2(rx, by));
  if (quietIconButton("##down", 70, "Send backward", index != 0, tokens.textDim, u(24), u(13)))
    asks.swap = std::make_pair(index, index - 1);
  rx += u(24) + u(6);
  ImGui::SetCursorScreenPos(ImVec2(rx, by));
  if (quietIconButton("##rm", 20, "Remove from the workspace", true, tokens.textDim, u(24), u(13))) asks.removal = index;
  // The buttons left the cursor in the middle of the row, so it is put back to the row's lower
  // left corner for the next one.
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + h));
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::PopID();
}

// Draws the list's heading band, the rows and the ways to add an item. If the working copy has no
// "layers" key, the lookup inserts a null, which reports size 0 and so shows as an empty list.
void drawLayers(GraphicsPage& page, PageContext& ctx, float width) {
  GraphicsEditorState& ed = page.editor;
  json& layers = ed.workingCopy["layers"];
  line(width, tokens.line);
  const ImVec2 P = ImGui::GetCursorScreenPos();
  ImFont* cap = kit::units::font(kit::fonts().interSemiBold11);
  ImFont* small = kit::units::font(kit::fonts().interRegular11);
  const float band = u(34);
  drawCapsLabel(cap, ImVec2(P.x + u(2), P.y + (band - cap->FontSize) / 2), tokens.textDim, "Layers", 0.06f);
  kit::textAt(small, ImVec2(P.x + u(2) + capsWidth(cap, "Layers", 0.06f) + u(12), P.y + (band - small->FontSize) / 2),
              tokens.textFaint, std::to_string(layers.size()));
  const float by = P.y + (band - u(24)) / 2;
  ImGui::SetCursorScreenPos(ImVec2(P.x + width - u(24) - u(30), by));
  // Workspace settings have no selection state of their own: they appear whenever no item is
  // selected. The button therefore just clears the selection, and it is lit while the selection is
  // empty.
  if (quietIconButton("##wsprops", 7, "Workspace settings (auto-hide, shortcut slot, duplicate, delete)", true,
                      ed.selectedItemId.empty() ? tokens.primary : tokens.textDim, u(24), u(13)))
    ed.selectedItemId.clear();
  ImGui::SetCursorScreenPos(ImVec2(P.x + width - u(24), by));
  if (quietIconButton("##addlib2", 1, "Add from the Library", true, tokens.textDim, u(24), u(13))) page.sideTab = 1;
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + band));
  ImGui::Dummy(ImVec2(width, 0));
  if (layers.empty()) {
    ImFont* f = kit::units::font(kit::fonts().interRegular12);
    kit::textAt(f, ImGui::GetCursorScreenPos(), tokens.textFaint, "No items yet.");
    ImGui::Dummy(ImVec2(width, lineHeight(f, 1.5f) + u(3)));
  } else {
    RowRequests asks;
    // Runs from the last layer to the first so that the front item heads the list. The decrement
    // inside the condition keeps the unsigned index from wrapping: three layers give 2, 1, 0.
    for (size_t i = layers.size(); i-- > 0;) {
      drawLayerRow(page, layers, i, width, asks);
      if (i > 0) ImGui::Dummy(ImVec2(width, u(3)));
    }
    // The loop is over, so no row holds a reference into the array any more and the order and
    // length may change.
    if (asks.swap) swapLayers(ed, asks.swap->first, asks.swap->second);
    if (asks.removal) removeLayer(ed, ctx.app, *asks.removal);
  }
  // Tested again and not folded into the branch above, because the removal may just have emptied
  // the list. The button then appears in the same pass.
  if (layers.empty()) {
    ImGui::Dummy(ImVec2(width, u(4)));
    if (iconTextButton("##addlib", 1, "Add from Library", 0, false, 0, true, true)) page.sideTab = 1;
  }
  ImGui::Dummy(ImVec2(width, u(10)));
}

// Three equal number fields with 8 units between them, hence the 16 taken off before dividing. At
// one pixel per unit, a width of 316 gives columns of 100 starting at 0, 108 and 216. Values are
// shown as whole numbers, but the rounding reaches the item only when the user edits the field.
void drawPlacement(GraphicsEditorState& ed, json& item, float width) {
  const float col = (width - u(16)) / 3;
  const ImVec2 P = ImGui::GetCursorScreenPos();
  ImFont* f = kit::units::font(kit::fonts().interRegular11);
  static const char* kLabels[] = {"X", "Y", "Scale %"};
  static const char* kTips[] = {"Across, in pixels of a 1920 x 1080 frame (0 = where the graphic was made)",
                                "Up / down, in pixels of a 1920 x 1080 frame", "Size: 100 = as made"};
  const float labelH = lineHeight(f, 1.4f);
  for (int i = 0; i < 3; ++i) {
    const float x = P.x + static_cast<float>(i) * (col + u(8));
    kit::textAt(f, ImVec2(x, P.y), tokens.textFaint, kLabels[i]);
    ImGui::SetCursorScreenPos(ImVec2(x, P.y + labelH));
    ImGui::PushID(i);
    // Scale is stored as a factor and shown in percent, so 1 reads as 100. placementFromText does
    // the reverse division.
    const double v = i == 0 ? graphics::gfxNum(item, "dx", 0) : i == 1 ? graphics::gfxNum(item, "dy", 0)
                                                                       : graphics::gfxNum(item, "scale", 1) * 100.0;
    std::string shown = std::to_string(static_cast<long long>(std::llround(v)));
    // The order of the conditions matters. The field must be drawn first, an emptied field is
    // ignored so that clearing it to retype does not store 0, and a locked item refuses the value
    // without being marked changed.
    if (propTextField("##tf", &shown, col, false) && !shown.empty() && placementFromText(item, i, shown)) markChanged(ed);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(kTips[i]).c_str());
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + labelH + u(32) + u(12)));
  ImGui::Dummy(ImVec2(width, 0));
}

// Shows the workspace settings when no item is selected, otherwise the item's header, placement,
// tabs and sections. The tab bar comes before the sections because it settles which key is shown,
// and each section then checks that key.
void drawProperties(GraphicsPage& page, PageContext& ctx, float width) {
  GraphicsEditorState& ed = page.editor;
  line(width, tokens.line2);
  const ImVec2 P = ImGui::GetCursorScreenPos();
  ImFont* cap = kit::units::font(kit::fonts().interSemiBold11);
  const float band = u(34);
  drawCapsLabel(cap, ImVec2(P.x + u(2), P.y + (band - cap->FontSize) / 2), tokens.textDim, "Properties", 0.06f);
  // The selected id may name an item that is no longer in the working copy. That gives null and
  // leads to the workspace settings, just like an empty selection.
  json* item = ed.selectedItemId.empty() ? nullptr : graphics::findItem(ed, ed.selectedItemId);
  if (!item) {
    ImFont* small = kit::units::font(kit::fonts().interRegular11);
    kit::textAt(small, ImVec2(P.x + u(2) + capsWidth(cap, "Properties", 0.06f) + u(12), P.y + (band - small->FontSize) / 2),
                tokens.textFaint, "Workspace");
  }
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + band));
  ImGui::Dummy(ImVec2(width, 0));
  if (!item) {
    // No item: the workspace's own settings (the "ws" section registers no tab).
    rollPropsSections(page.props.sections);
    // This path rolls the sections itself, since drawPropsTabs, which does it for a selected item,
    // is not reached.
    if (propsSection(page.props.sections, "ws", "Workspace settings")) drawWorkspaceSettings(page, ctx, width);
    return;
  }
  // Item header.
  const ImVec2 H = ImGui::GetCursorScreenPos();
  ImFont* nf = kit::units::font(kit::fonts().interSemiBold13);
  ImFont* kf = kit::units::font(kit::fonts().interRegular11);
  const std::string kind = itemKindLabel(*item);
  // A missing or non-string name falls back to the kind, as in the layer rows. An empty string is
  // kept as it is.
  const std::string name = item->contains("name") && (*item)["name"].is_string() ? (*item)["name"].get<std::string>() : kind;
  const float lines = lineHeight(nf, 1.4f) + lineHeight(kf, 1.4f);
  kit::drawIcon(itemIcon(*item), ImVec2(H.x + u(10), H.y + lines / 2), u(16), tokens.textDim);
  kit::textAt(nf, ImVec2(H.x + u(27), H.y), tokens.text, ellipsize(nf, name, width - u(27)));
  kit::textAt(kf, ImVec2(H.x + u(27), H.y + lineHeight(nf, 1.4f)), tokens.textFaint, ellipsize(kf, tr(kind), width - u(27)));
  ImGui::SetCursorScreenPos(ImVec2(H.x, H.y + lines + u(12)));
  ImGui::Dummy(ImVec2(width, 0));
  drawPlacement(ed, *item, width);
  drawPropsTabs(page.props.sections, width);
  // The sections in tab order; each registers its tab and draws only while its tab is shown.
  const std::string id = jsonStr(*item, "id");
  drawContentSection(page, ctx, *item, width);
  // A section can edit the working copy, which may leave the pointer stale. The item is looked up
  // again by the id copied beforehand, and drawing stops if it has gone. Any section added here
  // needs the same lookup after it.
  if ((item = graphics::findItem(ed, id)) == nullptr) return;
  if (jsonStr(*item, "type") == "template") {
    drawPartsSection(page, *item, width);
    if ((item = graphics::findItem(ed, id)) == nullptr) return;
  }
  drawDataSection(page, ctx, *item, width);
  if ((item = graphics::findItem(ed, id)) == nullptr) return;
  drawAnimationSection(page, *item, width);
  drawItemActions(page, ctx, width);
}

}  // namespace

// The order of the tests is the priority: on air hides the other states, and a new workspace reads
// NOT SAVED even when it is also dirty. An empty result means no pill.
std::string statusPillText(bool onAir, bool isNew, bool dirty) {
  if (onAir) return "ON AIR";
  if (isNew) return "NOT SAVED";
  if (dirty) return "UNSAVED CHANGES";
  return {};
}

// Exchanges two layers and marks the workspace changed. Indexes out of range, equal indexes or a
// "layers" value that is not an array do nothing, so such a call does not make the workspace
// dirty.
void swapLayers(GraphicsEditorState& ed, size_t a, size_t b) {
  json& layers = ed.workingCopy["layers"];
  if (!layers.is_array() || a >= layers.size() || b >= layers.size() || a == b) return;
  std::swap(layers[a], layers[b]);
  markChanged(ed);
}

// Removes a layer, posts a notice and moves the selection to a neighbour. The notice text is built
// before the erase because it reads the name from the layer.
void removeLayer(GraphicsEditorState& ed, AppState& app, size_t index) {
  json& layers = ed.workingCopy["layers"];
  if (!layers.is_array() || index >= layers.size()) return;
  std::string title = "Removed \"" + jsonStr(layers[index], "name") + "\"";
  // The Revert hint is left out for a new workspace, which has no saved state to return to.
  if (!ed.isNew) title += " \xe2\x80\x94 Revert brings it back until you save";
  postNotice(app.notices, Notice{"", 0, title, "", 4.0f, -1, ""});
  layers.erase(index);
  markChanged(ed);
  // Selects the layer that moved into the freed index, or the new last one. Removing index 2 of
  // three picks min(2, 1) = 1; removing index 0 picks the former index 1. An emptied list clears
  // the selection.
  ed.selectedItemId = layers.empty() ? std::string() : jsonStr(layers[std::min(index, layers.size() - 1)], "id");
}

// Stores typed text as a position (0 for dx, 1 for dy) or, for any other index, as the scale.
// Returns false only for a locked item. Text without a leading number parses as 0. Positions are
// rounded, so "12.6" becomes 13, and scale is limited to 0.1 to 4: "250" gives 2.5, "900" gives 4
// and "5" gives 0.1.
bool placementFromText(json& item, int which, const std::string& typed) {
  if (graphics::gfxBool(item, "locked", false)) return false;
  const double v = std::strtod(typed.c_str(), nullptr);
  if (which == 0)
    item["dx"] = static_cast<double>(std::llround(v));
  else if (which == 1)
    item["dy"] = static_cast<double>(std::llround(v));
  else
    item["scale"] = std::clamp(v / 100.0, 0.1, 4.0);
  return true;
}

// Gives a part's weight as text whether it is stored as a string or a number, so "600" and 600
// read the same. A missing weight or any other type gives an empty string.
std::string weightText(const json& part) {
  if (!part.is_object()) return {};
  const auto it = part.find("weight");
  if (it == part.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

// Draws the tabs from the sections registered in the previous pass, since this pass's sections run
// only after the bar. A click sets shownKey before they run, so the chosen section appears at
// once.
void drawPropsTabs(PropsSections& s, float W) {
  rollPropsSections(s);
  const auto& registered = s.lastFrame;
  // Nothing was registered in the pass before, so there is no bar yet; the sections that follow
  // register themselves for the next one.
  if (registered.empty()) return;
  std::vector<std::pair<std::string, std::string>> ordered;
  for (const char* key : {"content", "parts", "data", "anim"})
    for (const auto& t : registered)
      if (t.first == key) ordered.push_back(t);
  // Sections whose key is not in the fixed order still get a tab, after the known ones and in the
  // order they registered.
  for (const auto& t : registered)
    if (std::none_of(ordered.begin(), ordered.end(), [&](const auto& o) { return o.first == t.first; })) ordered.push_back(t);
  // The shown key may belong to a section the current item lacks, for example "parts" after moving
  // from a template to another kind. Content is preferred then, and otherwise the first tab, which
  // exists because the empty case has returned.
  if (std::none_of(ordered.begin(), ordered.end(), [&](const auto& o) { return o.first == s.shownKey; })) {
    const bool hasContent = std::any_of(ordered.begin(), ordered.end(), [](const auto& o) { return o.first == "content"; });
    s.shownKey = hasContent ? "content" : ordered.front().first;
  }
  ImFont* f = kit::units::font(kit::fonts().interSemiBold12);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float x = start.x, y = start.y;
  for (const auto& [key, label] : ordered) {
    const std::string shown = tr(label);
    const float w = textWidth(f, shown) + 2 * u(10);
    // Wraps a tab that would cross the right edge. The first test keeps a tab wider than the
    // column from leaving an empty row above it. At one pixel per unit and a width of 200, tabs of
    // 80 start at 0 and 82; the third would end at 244, so it starts a new row.
    if (x > start.x && x + w > start.x + W) {
      x = start.x;
      y += u(28) + u(4);
    }
    ImGui::PushID(key.c_str());
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ImGui::InvisibleButton("##tab", ImVec2(w, u(28)))) s.shownKey = key;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const bool chosen = s.shownKey == key;
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + u(28)),
                      kit::colour(chosen ? tokens.raise : hovered ? tokens.panel2 : tokens.bg2), u(4));
    if (chosen) dl->AddRectFilled(ImVec2(x + u(6), y + u(26)), ImVec2(x + w - u(6), y + u(28)), kit::colour(tokens.primary));
    kit::textAt(f, ImVec2(x + u(10), y + (u(28) - f->FontSize) / 2), chosen || hovered ? tokens.text : tokens.textDim, shown);
    x += w + u(2);
  }
  const float bottom = y + u(28);
  dl->AddLine(ImVec2(start.x, bottom + u(6)), ImVec2(start.x + W, bottom + u(6)), kit::colour(tokens.line), 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom + u(10)));
  ImGui::Dummy(ImVec2(W, 0));
}

// Small faint text for a note under a field. A wrap position of 0 means the window's right content
// edge, so no width has to be passed.
void drawHint(const std::string& hint) {
  ImGui::Dummy(ImVec2(1, u(4)));
  ImFont* f = kit::units::font(kit::fonts().interRegular11);
  ImGui::PushFont(f);
  ImGui::PushStyleColor(ImGuiCol_Text, kit::colourVec(tokens.textFaint));
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(tr(hint).c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Entry point of the column: opens a scrolling child over the given rectangle and stacks header,
// layers and properties in it, or the no-workspace view when the working copy is not an object.
void drawPropertiesColumn(GraphicsPage& page, PageContext& ctx, ImVec2 min, ImVec2 max) {
  GraphicsEditorState& ed = page.editor;
  const bool open = ed.workingCopy.is_object();
  // Set before anything is drawn, so all sections see the same answer in this pass. The tests run
  // left to right, so findItem is reached only with an open workspace and a selection, and a stale
  // id counts as nothing selected.
  page.props.sections.itemSelected = open && !ed.selectedItemId.empty() && graphics::findItem(ed, ed.selectedItemId);
  // Leaves the first pixel column free. The child's width is reduced by the same pixel, so its
  // right edge still meets max.x.
  ImGui::SetCursorScreenPos(ImVec2(min.x + 1, min.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(16), u(16)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(9));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const bool shown = ImGui::BeginChild("##props", ImVec2(max.x - min.x - 1, max.y - min.y), false,
                                       ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
  if (shown) {
    const float width = ImGui::GetContentRegionAvail().x;
    if (!open) {
      drawNoWorkspace(page, ctx, width);
    } else {
      drawHeader(page, ctx.app, width);
      drawLayers(page, ctx, width);
      drawProperties(page, ctx, width);
    }
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stays outside the
  // condition. The pop count must match the three style variables pushed above.
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
}

}  // namespace tavonel::ui
