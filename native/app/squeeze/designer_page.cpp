/*
 * Draws the squeezeback designer's page anew each frame and turns clicks, drags, keys and field
 * edits into changes of one JSON record. drawSqueezeDesigner finds that record, binds the
 * DesignerState when another squeezeback is opened, then passes one Page through the gallery, top
 * bar, toolbar, canvas, keyboard and side panel in that order. Widgets write into the record first
 * and call commit afterwards, so that the undo history and the save see the finished change. The
 * canvas and the keys go through the model's functions instead, which decide themselves when a
 * gesture becomes a step. Selection, drafts and open gestures live in DesignerState between
 * frames, while Page lasts for one frame.
 */
#include "app/squeeze/designer_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/services/squeeze/squeeze.h"
#include "app/session/app_state.h"
#include "app/session/files.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/squeeze/designer_widgets.h"
#include "app/squeeze/gallery.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

using nlohmann::json;

namespace tavonel::squeeze {

namespace {

// Gives a line height in pixels, for instance factor 1.4 for labels, rounded so that the rows
// stacked below it start on whole pixels.
float linePx(ImFont* f, float factor) { return std::round(ui::kit::fontPx(f) * factor * ui::kit::scale); }

// A user's text (a name, a file) as it is: no translation.
void plainText(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& s, float alpha = 1.0f) {
  font = ui::kit::units::font(font);
  // Draw-list text ignores the style's alpha, so it is multiplied in here; without it these texts
  // would stay bright inside the BeginDisabled block of a locked piece. The end pointer comes from
  // the string's size, so an empty string draws nothing.
  ImGui::GetWindowDrawList()->AddText(font, font->FontSize, pos, colour(rgb, alpha * ImGui::GetStyle().Alpha),
                                      s.c_str(), s.c_str() + s.size());
}
// For the page's own wording, which goes through shown() first. Names and file names typed by the
// user belong in plainText instead.
void uiText(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& s) { plainText(font, pos, rgb, ui::kit::shown(s)); }

// Shortens a text to the width by cutting from its end and adding an ellipsis. A width of zero or
// less gives an empty string, a text that fits comes back as it is, and when no character fits the
// ellipsis is returned alone, even if it is wider than asked.
std::string ellipsized(ImFont* font, const std::string& s, float width) {
  if (width <= 0) return "";
  font = ui::kit::units::font(font);
  if (sqdTextWidth(font, s) <= width) return s;
  std::string t = s;
  while (!t.empty() && sqdTextWidth(font, t + "\u2026") > width) {
    // The cut must not leave half a UTF-8 character behind. After the first byte, continuation
    // bytes (10xxxxxx) are removed and then a lead byte (0xC0 or above): for the bytes E2 80 A6
    // the three go in turn, A6, 80, E2.
    t.pop_back();
    while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
    if (!t.empty() && static_cast<unsigned char>(t.back()) >= 0xC0) t.pop_back();
  }
  return t + "\u2026";
}

// Text on the draw list does not move ImGui's cursor, so the Dummy reserves the label's line and
// the gap to the field. The next widget then lands directly below, because the page sets the item
// spacing to zero.
void fieldLabel(const std::string& s) {
  ImFont* f = ui::kit::units::font(fonts().interRegular11);
  uiText(f, ImGui::GetCursorScreenPos(), tokens.textDim, s);
  ImGui::Dummy(ImVec2(1, linePx(f, 1.4f) + u(4)));
}
// The height of one labelled field: the label's line and gap as in fieldLabel, a 32-unit field and
// 8 units below it. Two-column rows use it to get under both columns, so it must change together
// with fieldLabel.
float rowStep() { return linePx(fonts().interRegular11, 1.4f) + u(4 + 32 + 8); }
void space(float units) { ImGui::Dummy(ImVec2(1, u(units))); }

std::string fileNameOf(const std::string& path) { return pathToUtf8(pathFromUtf8(path).filename()); }

// A person or group placeholder has its own icon only while no picture is chosen; with a path set
// the piece gets the ordinary picture icon. Kinds other than text and image count as boxes.
int pieceIcon(const json& item) {
  const std::string kind = jsonStr(item, "kind");
  if (kind == "text") return 73;
  if (kind == "image") {
    const std::string ph = jsonStr(item, "placeholder");
    return jsonStr(item, "path").empty() && (ph == "person" || ph == "group") ? 84 : 21;
  }
  return 83;
}

// What the sections of the page share during one frame. It holds references to the state, the
// context and the record, so it must not be kept beyond the drawSqueezeDesigner call that builds
// it.
struct Page {
  DesignerState& st;
  ui::PageContext& ctx;
  json& record;
  const DesignerLinks& links;
  ImVec2 origin;
  float width = 0, height = 0;
  bool picking = false;  // a colour picker is open this frame
  void commit() { commitDesignStep(st, ctx, record); }
  // A colour typed in commits at once; one dragged in the picker commits when the picker closes.
  void colourField(const char* id, json& item, const char* key, const char* fallback, float width) {
    // The field edits a copy, and the record is touched only when the widget reports a change.
    // While the picker is open the new colour is written for the canvas to show, but the undo step
    // is left to sidePanel, so one drag through many colours makes one step.
    std::string value = jsonStringOr(item, key, fallback);
    bool open = false;
    if (sqdColourField(id, value, width, &open)) {
      item[key] = value;
      if (!open) commit();
    }
    // Joined with |= because a box can show two colour fields in a frame, and the second, closed
    // one must not erase that the first is open.
    picking |= open;
  }
};

// ---- Layers -------------------------------------------------------------------------------------

void layerRow(Page& pg, const std::string& id, int icon, const std::string& label, json* item, float W) {
  // Draws one row of the layer list. The Video window row passes a null item: it can be selected
  // but has no rename, hide or lock, and its label is passed through shown(). PushID with the
  // piece's id keeps the equal widget names of the rows apart.
  DesignerState& st = pg.st;
  ImGui::PushID(id.c_str());
  const ImVec2 P = ImGui::GetCursorScreenPos();
  if (ImGui::InvisibleButton("##row", ImVec2(W, u(34)))) st.selectedId = id;
  // The hide and lock buttons are placed later on top of this row-wide button. Without the overlap
  // permission the row would keep the hover and the click for itself.
  ImGui::SetItemAllowOverlap();
  const bool hovered = ImGui::IsItemHovered();
  if (item && hovered) {
    ImGui::SetTooltip("%s", ui::kit::shown("Double-click to rename").c_str());
    if (ImGui::IsMouseDoubleClicked(0)) {
      // Starts the rename; the row draws an input field from now on while renamingId holds this
      // id. A piece without a name of its own begins with its display name, so the field is not
      // empty.
      st.renamingId = id;
      const std::string name = jsonStr(*item, "name");
      st.renameBuffer = name.empty() ? itemDisplayName(*item) : name;
    }
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (st.selectedId == id) {
    dl->AddRectFilled(P, ImVec2(P.x + W, P.y + u(34)), colour(tokens.primary, 0.2f));
    dl->AddRectFilled(P, ImVec2(P.x + u(2), P.y + u(34)), colour(tokens.primary));
  } else if (hovered) {
    dl->AddRectFilled(P, ImVec2(P.x + W, P.y + u(34)), colour(0xffffff, 0.045f));
  }
  const bool hidden = item && jsonBool(*item, "hidden", false);
  const bool locked = item && jsonBool(*item, "locked", false);
  ui::kit::drawIcon(icon, ImVec2(P.x + u(16), P.y + u(17)), u(16), tokens.textDim, hidden ? 0.4f : 1.0f);
  // Room kept for the two 26-unit toggles and the right margin, 56 units in all. In a row 303
  // units wide a piece's label gets 303 - 32 - 56 - 4 = 211 units, the Video window's 267.
  const float R = item ? u(2 * 26 + 4) : 0;
  const float labelW = W - u(32) - R - u(4);
  ImFont* f12 = ui::kit::units::font(fonts().interRegular12);
  if (item && st.renamingId == id) {
    ImGui::SetCursorScreenPos(ImVec2(P.x + u(32), P.y + u(4)));
    ImFont* f13 = ui::kit::units::font(fonts().interRegular13);
    ImGui::PushFont(f13);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, colour(tokens.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(tokens.primary));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(6), std::max(0.0f, (u(26) - f13->FontSize) / 2)));
    ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(labelW);
    const bool enter = ui::kit::inputString("##ren", &st.renameBuffer,
                                            ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    const bool left = ImGui::IsItemDeactivated();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    // Enter and losing the focus both end the rename and store the text. Esc also takes the focus
    // away, so it is tested separately: the name then stays as it was and no undo step is made,
    // yet the rename still ends.
    if (enter || left) {
      if (!ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        std::string name = st.renameBuffer;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        (*item)["name"] = name;
        pg.commit();
      }
      st.renamingId.clear();
    }
  } else {
    // Piece labels may be the user's own words, so only the Video window's fixed label is passed
    // through shown().
    const std::string shownLabel = item ? label : ui::kit::shown(label);
    plainText(f12, ImVec2(P.x + u(32), P.y + (u(34) - f12->FontSize) / 2), tokens.text,
              ellipsized(f12, shownLabel, labelW), hidden ? 0.4f : 1.0f);
  }
  if (item) {
    ImGui::SetCursorScreenPos(ImVec2(P.x + W - u(4 + 2 * 26), P.y + u(4)));
    // Writes the opposite of the value read at the top of the row, then commits, so each click is
    // its own undo step. A hidden piece stays in the list, with its icon and label dimmed, so that
    // it can be shown again.
    if (sqdIconToggle("##vis", hidden ? 85 : 13, hidden ? "Show" : "Hide", false, true, 26, 15)) {
      (*item)["hidden"] = !hidden;
      pg.commit();
    }
    ImGui::SetCursorScreenPos(ImVec2(P.x + W - u(4 + 26), P.y + u(4)));
    if (sqdIconToggle("##lock", locked ? 67 : 68, locked ? "Unlock" : "Lock (cannot be moved or selected on the canvas by dragging)",
                      false, true, 26, 15)) {
      (*item)["locked"] = !locked;
      pg.commit();
    }
    // Painted over the lock toggle in the warning colour, so a locked piece stands out in the
    // list.
    if (locked) ui::kit::drawIcon(67, ImVec2(P.x + W - u(4 + 13), P.y + u(17)), u(15), tokens.warn, 1.0f);
  }
  // The toggles and the rename field left the cursor somewhere inside the row. It is put back to
  // the row's lower edge, and the empty Dummy makes ImGui count that position in the height of the
  // scrolling list.
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + u(34)));
  ImGui::Dummy(ImVec2(W, 0));
  ImGui::PopID();
}

void layersTab(Page& pg) {
  DesignerState& st = pg.st;
  const float CW = ImGui::GetContentRegionAvail().x;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImFont* f11 = ui::kit::units::font(fonts().interRegular11);
  uiText(f11, ImVec2(top.x + u(2 + 4), top.y + (u(28) - f11->FontSize) / 2), tokens.textFaint,
         "Top of the list is drawn on top");
  json& items = designItems(pg.record);
  // The place of the selected piece in the array, where later pieces are further forward. It stays
  // -1 for no selection or the Video window, which turns both arrows off. With three pieces, index
  // 2 can go backward but not forward.
  int index = -1;
  if (selectionIsPiece(st))
    for (size_t i = 0; i < items.size(); ++i)
      if (jsonStr(items[i], "id") == st.selectedId) index = static_cast<int>(i);
  const int count = static_cast<int>(items.size());
  ImGui::SetCursorScreenPos(ImVec2(top.x + CW - u(2 * 28 + 2), top.y));
  if (sqdIconToggle("##up", 69, "Bring forward", false, index >= 0 && index < count - 1, 28, 16))
    movePieceInOrder(st, pg.ctx, pg.record, +1);
  ImGui::SetCursorScreenPos(ImVec2(top.x + CW - u(28), top.y));
  if (sqdIconToggle("##down", 70, "Send backward", false, index > 0, 28, 16))
    movePieceInOrder(st, pg.ctx, pg.record, -1);
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + u(28 + 4)));
  layerRow(pg, "window", 71, "Video window (Program)", nullptr, CW);
  // Runs from the end of the array, so the frontmost piece comes first below the fixed Video
  // window row. A move by the arrows above has already been made, so the list shows the new order
  // in the same frame.
  for (int i = static_cast<int>(designItems(pg.record).size()) - 1; i >= 0; --i) {
    // The array is fetched again and the index checked on each pass, because a row may commit a
    // change; no reference is carried over from one row to the next.
    json& items2 = designItems(pg.record);
    if (i >= static_cast<int>(items2.size())) continue;
    json& item = items2[static_cast<size_t>(i)];
    layerRow(pg, jsonStr(item, "id"), pieceIcon(item), itemDisplayName(item), &item, CW);
  }
}

// ---- Properties -----------------------------------------------------------------------------------

// A stepper of a number member, written back and committed on each change.
void memberStepper(Page& pg, json& item, const char* id, const char* key, double fallback, float lo, float hi,
                   float width) {
  // A member missing from the piece shows the fallback, which is not written to the record until
  // the user changes the value.
  float v = static_cast<float>(jsonNum(item, key, fallback));
  if (sqdStepper(id, v, lo, hi, width)) {
    item[key] = v;
    pg.commit();
  }
}

void textEditor(Page& pg, json& item, float CW) {
  DesignerState& st = pg.st;
  const float F = (CW - u(8)) / 2;
  sqdSection("Text");
  // The draft is filled when another piece is selected and then left alone, so typing is not
  // overwritten. Code that changes the text of the piece that stays selected must also clear
  // textDraftFor, or the field goes on showing the old text.
  if (st.textDraftFor != st.selectedId) {
    st.textDraft = jsonStr(item, "text");
    st.textDraftFor = st.selectedId;
  }
  ImGui::PushStyleColor(ImGuiCol_FrameBg, colour(tokens.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, colour(tokens.line));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(8), u(6)));
  auto grow = [](ImGuiInputTextCallbackData* d) {
    if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
      auto* s = static_cast<std::string*>(d->UserData);
      // ImGui writes straight into the string's memory. Growing the string may move that memory,
      // so the new address has to be handed back before ImGui goes on writing.
      s->resize(static_cast<size_t>(d->BufTextLen));
      d->Buf = s->data();
    }
    return 0;
  };
  st.textDraft.reserve(st.textDraft.size() + 1);
  if (ImGui::InputTextMultiline("##text", st.textDraft.data(), st.textDraft.capacity() + 1, ImVec2(CW, u(72)),
                                ImGuiInputTextFlags_CallbackResize, grow, &st.textDraft)) {
    // The characters were written through the raw buffer, so the string's length is set from the
    // terminating zero before the text is copied into the record.
    st.textDraft.resize(std::strlen(st.textDraft.c_str()));
    item["text"] = st.textDraft;  // the canvas follows each keystroke; the undo step waits for the leave
  }
  // True once, when the field is left after a change. A whole visit to the text field therefore
  // becomes one undo step, and leaving it untouched makes none.
  if (ImGui::IsItemDeactivatedAfterEdit()) pg.commit();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  space(8);
  // The top left of a two-column row. The right column starts again from it, and the next row is
  // placed at row.y + rowStep(), whatever the cursor did in between.
  ImVec2 row = ImGui::GetCursorScreenPos();
  fieldLabel("Size (px)");
  memberStepper(pg, item, "##size", "size", 40, 6, 400, F);
  ImGui::SetCursorScreenPos(ImVec2(row.x + F + u(8), row.y));
  fieldLabel("Weight");
  static const std::vector<std::string> weights = {"Regular", "Semibold", "Bold", "Extra bold", "Black"};
  static const int weightValues[] = {400, 600, 700, 800, 900};
  const int weight = jsonInt(item, "weight", 700);
  // A stored weight that is not in the table shows as Bold, which is also the default of 700. It
  // is only a display choice: a piece with 500 keeps its 500 until the user picks an entry.
  int shown = 2;
  for (int i = 0; i < 5; ++i)
    if (weightValues[i] == weight) shown = i;
  // After fieldLabel ImGui puts the cursor back at the left margin, so the right column's x is set
  // again while the y below the label is kept.
  ImGui::SetCursorScreenPos(ImVec2(row.x + F + u(8), ImGui::GetCursorScreenPos().y));
  if (ui::kit::combo("##weight", weights, &shown, F) && shown >= 0 && shown < 5) {
    item["weight"] = weightValues[shown];
    pg.commit();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + rowStep()));
  fieldLabel("Colour");
  pg.colourField("##tcol", item, "color", "#ffffff", CW);
  space(8);
  row = ImGui::GetCursorScreenPos();
  fieldLabel("Align");
  std::string align = jsonStringOr(item, "align", "left");
  static const std::vector<int> hIcons = {58, 59, 60}, vIcons = {61, 62, 63};
  if (sqdSegmented("##align", {{"left", "Left"}, {"center", "Centre"}, {"right", "Right"}}, align, F, &hIcons)) {
    item["align"] = align;
    pg.commit();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x + F + u(8), row.y));
  fieldLabel("Vertical");
  ImGui::SetCursorScreenPos(ImVec2(row.x + F + u(8), ImGui::GetCursorScreenPos().y));
  std::string valign = jsonStringOr(item, "valign", "top");
  if (sqdSegmented("##valign", {{"top", "Top"}, {"middle", "Middle"}, {"bottom", "Bottom"}}, valign, F, &vIcons)) {
    item["valign"] = valign;
    pg.commit();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + rowStep()));
  // For a text piece "fit" is a yes or no. Pictures use the same key for a word such as "contain",
  // so code that reads it must look at the piece's kind first.
  bool fit = jsonBool(item, "fit", true);
  if (sqdToggleRow("##fit", "Shrink to fit the box", fit)) {
    item["fit"] = fit;
    pg.commit();
  }
  space(8);
  bool shadow = jsonBool(item, "shadow", false);
  if (sqdToggleRow("##shadow", "Drop shadow", shadow)) {
    item["shadow"] = shadow;
    pg.commit();
  }
}

// Edits a picture piece: its file, how the file fills the frame, the corner radius and what stands
// in for a missing file. An empty path means that no file is chosen, and the placeholder is then
// what the piece shows here.
void pictureEditor(Page& pg, json& item, float CW) {
  DesignerState& st = pg.st;
  sqdSection("Picture");
  const std::string path = jsonStr(item, "path");
  const ImVec2 P = ImGui::GetCursorScreenPos();
  const float boxH = u(28 + 2 * 6);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(P, ImVec2(P.x + CW, P.y + boxH), colour(tokens.panel));
  dl->AddRect(P, ImVec2(P.x + CW, P.y + boxH), colour(tokens.line));
  const std::string chooseLabel = path.empty() ? "Choose\u2026" : "Replace\u2026";
  const float cw = sqdButtonWidth(chooseLabel, false, 28);
  // The buttons are laid out from the right edge inwards and leftmost follows them. The file name
  // afterwards gets what is left, so it is shortened further when the Remove button is present.
  float leftmost = P.x + CW - u(6) - cw;
  ImGui::SetCursorScreenPos(ImVec2(leftmost, P.y + u(6)));
  // Only asks for a file; the path does not change here. The piece's id travels in the request, in
  // the same form the canvas uses for a newly drawn picture. The request function may be unset, so
  // it is tested before the call.
  if (sqdButton("##choose", 0, chooseLabel, true, false, 28) && pg.ctx.request)
    pg.ctx.request("action:pickImage:sqd:pic:" + st.selectedId);
  if (!path.empty()) {
    const float rw = sqdButtonWidth("Remove", false, 28);
    leftmost -= u(8) + rw;
    ImGui::SetCursorScreenPos(ImVec2(leftmost, P.y + u(6)));
    if (sqdButton("##rmpic", 0, "Remove", false, false, 28)) {
      // Emptying the path keeps the piece with its frame, radius and placeholder, and the commit
      // makes the removal undoable.
      item["path"] = "";
      pg.commit();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui::kit::shown("Back to the placeholder").c_str());
  }
  ImFont* f12 = ui::kit::units::font(fonts().interRegular12);
  const std::string label = path.empty() ? ui::kit::shown("Placeholder \u2014 choose a picture") : fileNameOf(path);
  plainText(f12, ImVec2(P.x + u(10), P.y + (boxH - f12->FontSize) / 2), tokens.text,
            ellipsized(f12, label, leftmost - u(8) - (P.x + u(10))));
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + boxH + u(8)));
  ImGui::Dummy(ImVec2(CW, 0));
  fieldLabel("Fit");
  std::string fit = jsonStringOr(item, "fit", "contain");
  if (sqdSegmented("##fit", {{"contain", "Whole"}, {"cover", "Fill"}, {"stretch", "Stretch"}}, fit, CW, nullptr)) {
    item["fit"] = fit;
    pg.commit();
  }
  space(8);
  fieldLabel("Rounded corners (px)");
  memberStepper(pg, item, "##rad", "radius", 0, 0, 999, CW);
  sqdDivider(CW);
  sqdSection("Placeholder");
  static const struct {
    const char *key, *label;
    int icon;
  } cells[] = {{"photo", "Photo", 21}, {"logo", "Logo", 83},    {"person", "Person", 84},
               {"group", "Group", 84}, {"qr", "QR code", 65}, {"none", "Nothing", 85}};
  const std::string ph = jsonStringOr(item, "placeholder", "photo");
  const ImVec2 G = ImGui::GetCursorScreenPos();
  const float PW = (CW - u(2 * 6)) / 3;
  ImFont* f11 = ui::kit::units::font(fonts().interRegular11);
  for (int i = 0; i < 6; ++i) {
    // Three columns in two rows, with 6 units between the cells: i = 4 gives column 1 and row 1,
    // so the cell starts PW plus 6 units to the right and 64 units down. These cells are placed by
    // hand, hence the cursor is moved below the grid after the loop.
    const ImVec2 a(G.x + (PW + u(6)) * static_cast<float>(i % 3), G.y + u(58 + 6) * static_cast<float>(i / 3));
    const ImVec2 b(a.x + PW, a.y + u(58));
    ImGui::PushID(600 + i);
    ImGui::SetCursorScreenPos(a);
    if (ImGui::InvisibleButton("##ph", ImVec2(PW, u(58)))) {
      item["placeholder"] = cells[i].key;
      pg.commit();
    }
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const bool on = ph == cells[i].key;
    dl->AddRectFilled(a, b, on ? colour(tokens.primary, 0.14f) : colour(hovered ? tokens.panel2 : tokens.panel));
    dl->AddRect(a, b, colour(on ? tokens.primary : tokens.line));
    const uint32_t c = on || hovered ? tokens.text : tokens.textDim;
    ui::kit::drawIcon(cells[i].icon, ImVec2((a.x + b.x) / 2, a.y + u(22)), u(16), c, 1.0f);
    const std::string l = ui::kit::shown(cells[i].label);
    plainText(f11, ImVec2((a.x + b.x - sqdTextWidth(f11, l)) / 2, a.y + u(36)), c, l);
  }
  ImGui::SetCursorScreenPos(ImVec2(G.x, G.y + u(2 * 58 + 6 + 8)));
  ImGui::Dummy(ImVec2(CW, 0));
  // Based on the placeholder read before the cells were drawn, as is the highlight, so a click on
  // another cell shows from the next frame. The silhouette colour is offered only while no picture
  // is chosen.
  const bool people = ph == "person" || ph == "group";
  if (people && path.empty()) {
    fieldLabel("Silhouette colour");
    pg.colourField("##tint", item, "tint", "#0b1220", CW);
    space(8);
  }
  sqdHint(people ? "People show as vector silhouettes, also on air, until you choose a photo."
                 : "A logo, photo or QR placeholder only shows here: on air an empty picture shows nothing.",
          CW, false);
}

void boxEditor(Page& pg, json& item, float CW) {
  const float F = (CW - u(8)) / 2;
  sqdSection("Fill");
  fieldLabel("Colour");
  pg.colourField("##fill", item, "fill", "#ffffff", CW);
  space(8);
  // There is no separate flag for the gradient: a second colour that is not empty means that the
  // fade is on.
  bool fade = !jsonStr(item, "fill2").empty();
  if (sqdToggleRow("##fade", "Fade (gradient, top to bottom)", fade)) {
    // Switching on copies the first colour into the second, so the gradient begins with equal ends
    // and the look changes only when another colour is picked. Switching off empties the second
    // colour, which is then not remembered for the next time.
    item["fill2"] = fade ? jsonStr(item, "fill") : "";
    pg.commit();
  }
  space(8);
  // Read again after the toggle, so the second colour field appears or goes in the same frame as
  // the click.
  if (!jsonStr(item, "fill2").empty()) {
    fieldLabel("Fades to");
    pg.colourField("##fill2", item, "fill2", "", CW);
    space(8);
  }
  const ImVec2 row = ImGui::GetCursorScreenPos();
  fieldLabel("Rounded corners (px)");
  memberStepper(pg, item, "##rad", "radius", 0, 0, 999, F);
  ImGui::SetCursorScreenPos(ImVec2(row.x + F + u(8), row.y));
  fieldLabel("Opacity (%)");
  ImGui::SetCursorScreenPos(ImVec2(row.x + F + u(8), ImGui::GetCursorScreenPos().y));
  // The record holds a fraction and the stepper shows a percentage: 0.35 is shown as 35, and an
  // edit to 40 is stored as 0.4. Rounding keeps the small errors of the float conversion out of
  // the field.
  float op = std::round(static_cast<float>(jsonNum(item, "opacity", 1)) * 100);
  if (sqdStepper("##op", op, 0, 100, F)) {
    item["opacity"] = op / 100.0;
    pg.commit();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + rowStep()));
  fieldLabel("Slant (%)");
  // The same conversion as for the opacity, but with a sign: -0.2 shows as -20, and the range from
  // -100 to 100 is stored as -1 to 1.
  float skew = std::round(static_cast<float>(jsonNum(item, "skew", 0)) * 100);
  if (sqdStepper("##skew", skew, -100, 100, CW)) {
    item["skew"] = skew / 100.0;
    pg.commit();
  }
  space(8);
  sqdHint("Slant tilts the sides for a sports look (rounded corners are not used while slanted).", CW, false);
}

void propertiesTab(Page& pg) {
  DesignerState& st = pg.st;
  const float CW = ImGui::GetContentRegionAvail().x;
  // The selection has three cases: empty shows help, "window" leaves item null and edits the video
  // area, and another id edits that piece.
  if (st.selectedId.empty()) {
    sqdPanelHeader(CW, 57, "Nothing selected", ui::kit::shown("Click a piece on the canvas or in Layers"));
    sqdSection("Tools");
    sqdHint("V Select \u00b7 T Text \u00b7 R Box \u00b7 P Picture. With Text, Box or Picture, drag a box on the canvas to place it.",
            CW, false);
    sqdHint("Drag a piece to move it, drag an edge or corner to resize it (Shift keeps its shape), arrows nudge it "
            "(Shift = 10 px), Alt places freely.",
            CW, false);
    return;
  }
  json* item = selectionIsPiece(st) ? findDesignItem(pg.record, st.selectedId) : nullptr;
  // An earlier section of this frame can have taken the selected piece away. The panel then stays
  // empty for this frame, and the check in drawSqueezeDesigner clears the selection at the start
  // of the next one.
  if (selectionIsPiece(st) && !item) return;
  const bool locked = item && jsonBool(*item, "locked", false);
  if (!item) {
    sqdPanelHeader(CW, 71, "Video window", ui::kit::shown("Program plays here"));
  } else {
    const std::string kind = jsonStr(*item, "kind");
    sqdPanelHeader(CW, kind == "text" ? 73 : kind == "image" ? 21 : 83, itemKindLabel(*item),
                   locked ? ui::kit::shown("Locked: unlock it in Layers to change it") : itemDisplayName(*item));
  }
  // Blocks and dims the editors of a locked piece; the lock itself is undone in the Layers tab. It
  // needs the EndDisabled at the end of the function, so no return may be added in between.
  ImGui::BeginDisabled(locked);
  if (item) {
    sqdSection("Layer");
    fieldLabel("Name");
    // Refilled only when the selection changes, like the text draft, so that a half-typed name
    // survives from frame to frame.
    if (st.pieceNameDraftFor != st.selectedId) {
      st.pieceNameDraft = jsonStr(*item, "name");
      st.pieceNameDraftFor = st.selectedId;
    }
    if (sqdField("##pname", st.pieceNameDraft, CW, false, nullptr)) {
      std::string name = st.pieceNameDraft;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      (*item)["name"] = name;
      pg.commit();
    }
    sqdDivider(CW);
  }
  sqdSection("Transform");
  float r[4] = {0, 0, 0, 0};
  designRect(pg.record, st.selectedId, r[0], r[1], r[2], r[3]);
  // Rectangles are stored as fractions of the screen and shown as pixels. An x or width of 0.25
  // reads 480, a y or height of 0.25 reads 270.
  const float scaleOf[4] = {1920, 1080, 1920, 1080};
  const bool sameSelection = st.transformDraftsFor == st.selectedId;
  for (int i = 0; i < 4; ++i) {
    // The fields are rewritten from the record each frame, so they follow a drag on the canvas.
    // The one being typed in is left out, or each keystroke would be replaced at once; after a
    // change of selection all four are refilled.
    if (sameSelection && st.transformTyping == i) continue;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", std::lround(r[i] * scaleOf[i]));
    st.transformDrafts[i] = buf;
  }
  st.transformDraftsFor = st.selectedId;
  const ImVec2 T = ImGui::GetCursorScreenPos();
  const float F = (CW - u(8)) / 2;
  static const char* letters[4] = {"X", "Y", "W", "H"};
  int typing = -1;
  for (int i = 0; i < 4; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(T.x + (F + u(8)) * static_cast<float>(i % 2), T.y + u(32 + 8) * static_cast<float>(i / 2)));
    ImGui::PushID(500 + i);
    const bool edited = sqdField("##tf", st.transformDrafts[i], F, false, letters[i]);
    if (ImGui::IsItemActive()) typing = i;
    ImGui::PopID();
    if (edited) {
      // Typing 960 into X stores 0.5. The other three values come from the record and not from
      // their rounded texts, so editing one field does not shift the rest by fractions of a pixel.
      r[i] = sqdReadNumber(st.transformDrafts[i]) / scaleOf[i];
      setDesignRect(pg.record, st.selectedId, r[0], r[1], r[2], r[3]);
      pg.commit();
      // The field counts as finished, so the next frame refills it from the record and shows the
      // value that setDesignRect really kept.
      typing = -1;
    }
  }
  // Remembered for the next frame, because the drafts are refilled before the fields are drawn and
  // before ImGui can tell which one is active.
  st.transformTyping = typing;
  ImGui::SetCursorScreenPos(ImVec2(T.x, T.y + u(2 * 32 + 2 * 8)));
  sqdHint("Pixels on a 1920 \u00d7 1080 screen.", CW, false);
  sqdDivider(CW);
  if (!item) {
    sqdSection("Video");
    // This is a setting of the designer, not a part of the squeezeback, so it is changed in the
    // state and makes no undo step.
    sqdToggleRow("##keep", "Keep Program 16:9 while resizing", st.keepWindow16x9);
    space(8 + 22);
    designRect(pg.record, "window", r[0], r[1], r[2], r[3]);
    // Both sizes are fractions of a 16:9 screen, so equal fractions give a 16:9 window: 0.5 by 0.5
    // is 960 × 540. The tolerance of 0.005, just under 10 pixels of width, forgives rounded
    // entries. The rectangle was read again above because the fields may have just changed it.
    if (std::fabs(r[2] - r[3]) < 0.005f) sqdHint("Program fits without being squashed.", CW, false);
    else
      sqdHint("Width and height differ: Program will look stretched. Tick \"Keep 16:9\" and resize, or make W \u00f7 H = 1.78.",
              CW, true);
  } else {
    const std::string kind = jsonStr(*item, "kind");
    if (kind == "text") textEditor(pg, *item, CW);
    else if (kind == "image") pictureEditor(pg, *item, CW);
    else boxEditor(pg, *item, CW);
  }
  ImGui::EndDisabled();
}

// Draws the right column with its two tabs, then closes off colour picking. Both tabs scroll in
// one child window, and the one not chosen is not run at all, so its widgets handle no input.
void sidePanel(Page& pg) {
  DesignerState& st = pg.st;
  const float left = pg.origin.x + pg.width - u(320);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddLine(ImVec2(left, pg.origin.y), ImVec2(left, pg.origin.y + pg.height), colour(tokens.line));
  ui::tourTarget("sqd-right", ImVec2(left, pg.origin.y), ImVec2(pg.origin.x + pg.width, pg.origin.y + pg.height));
  dl->AddLine(ImVec2(left, pg.origin.y + u(8 + 38)), ImVec2(pg.origin.x + pg.width, pg.origin.y + u(8 + 38)),
              colour(tokens.line));
  const float TW = (u(320) - u(2 * 12) - u(2)) / 2;
  ImFont* f13 = ui::kit::units::font(fonts().interSemiBold13);
  ImFont* f11 = ui::kit::units::font(fonts().interRegular11);
  for (int i = 0; i < 2; ++i) {
    const ImVec2 a(left + u(12) + (TW + u(2)) * static_cast<float>(i), pg.origin.y + u(8));
    ImGui::PushID(400 + i);
    ImGui::SetCursorScreenPos(a);
    if (ImGui::InvisibleButton("##tab", ImVec2(TW, u(38)))) st.panelTab = i;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const bool active = st.panelTab == i;
    const std::string label = ui::kit::shown(i == 0 ? "Properties" : "Layers");
    const float lw = sqdTextWidth(f13, label);
    const uint32_t c = active || hovered ? tokens.text : tokens.textDim;
    if (i == 0) {
      plainText(f13, ImVec2(a.x + (TW - lw) / 2, a.y + (u(38) - f13->FontSize) / 2), c, label);
    } else {
      // One more than the pieces in the record, because the Video window has a row in the list
      // too.
      const std::string n = std::to_string(designItems(pg.record).size() + 1);
      const float B = std::max(sqdTextWidth(f11, n) + u(12), u(20));
      const float x0 = a.x + (TW - (lw + u(6) + B)) / 2;
      plainText(f13, ImVec2(x0, a.y + (u(38) - f13->FontSize) / 2), c, label);
      const ImVec2 b0(x0 + lw + u(6), a.y + (u(38) - u(18)) / 2);
      dl->AddRectFilled(b0, ImVec2(b0.x + B, b0.y + u(18)), colour(tokens.raise));
      plainText(f11, ImVec2(b0.x + (B - sqdTextWidth(f11, n)) / 2, b0.y + (u(18) - f11->FontSize) / 2), tokens.textDim, n);
    }
    if (active) dl->AddRectFilled(ImVec2(a.x, a.y + u(38) - u(2)), ImVec2(a.x + TW, a.y + u(38)), colour(tokens.primary));
  }
  ImGui::SetCursorScreenPos(ImVec2(left + 1, pg.origin.y + u(8 + 38) + 1));
  const float pad = st.panelTab == 1 ? u(8) : u(12);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad, pad));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  if (ImGui::BeginChild("##right", ImVec2(u(320) - 1, pg.height - u(8 + 38) - 1), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground)) {
    if (st.panelTab == 1) layersTab(pg);
    else propertiesTab(pg);
  }
  // ImGui wants EndChild after each BeginChild, even when BeginChild returned false, so it stands
  // outside the if.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  // The step for a dragged colour is taken in the first frame in which no picker is reported open.
  // That also covers a change of tab or selection while picking, since no colour field then sets
  // the flag. It must come after the tabs are drawn, as they fill pg.picking.
  if (st.colourPicking && !pg.picking) pg.commit();
  st.colourPicking = pg.picking;
}

// ---- Gallery ----------------------------------------------------------------------------------------

void galleryHeading(const std::string& title) {
  ImFont* f = ui::kit::units::font(fonts().interSemiBold11);
  sqdCapsText(f, ImGui::GetCursorScreenPos(), tokens.textFaint, title);
  ImGui::Dummy(ImVec2(1, linePx(f, 1.2f) + u(8)));
}

// Draws the left column: the upload tile, then the ready designs by group in rows of two. A click
// on a design is only noted while the tiles are drawn and applied after them.
void galleryColumn(Page& pg) {
  DesignerState& st = pg.st;
  ImDrawList* outer = ImGui::GetWindowDrawList();
  outer->AddLine(ImVec2(pg.origin.x + u(300) - 1, pg.origin.y), ImVec2(pg.origin.x + u(300) - 1, pg.origin.y + pg.height),
                 colour(tokens.line));
  ui::tourTarget("sqdGallery", pg.origin, ImVec2(pg.origin.x + u(300), pg.origin.y + pg.height));
  ImGui::SetCursorScreenPos(pg.origin);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(12), u(12)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  if (ImGui::BeginChild("##gallery", ImVec2(u(300) - 1, pg.height), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground)) {
    const float W = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::string currentTemplate = jsonStr(designItems(pg.record).is_array() ? pg.record["design"] : json(), "template");
    galleryHeading("Ready designs");
    // The upload tile.
    const ImVec2 P = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##upload", ImVec2(W, u(64))) && pg.ctx.request)
      pg.ctx.request("action:pickImage:sqd:upload");
    const bool hovered = ImGui::IsItemHovered();
    if (hovered)
      ImGui::SetTooltip("%s", ui::kit::shown("Your own 1920\u00d71080 picture with a green or see-through area for the video").c_str());
    const ImVec2 Q(P.x + W, P.y + u(64));
    dl->AddRectFilled(P, Q, colour(tokens.bg2));
    // A design without a template name counts as the user's own, so the upload tile then carries
    // the highlight a ready design would have.
    const uint32_t border = currentTemplate.empty() ? tokens.primary : hovered ? tokens.textFaint : tokens.line2;
    const ImU32 bc = colour(border);
    // Dashes of 3 units with gaps of 3; the last one is cut at the edge so that it does not stick
    // out of the tile.
    for (float x = P.x; x < Q.x; x += u(6)) {
      const float e = std::min(x + u(3), Q.x);
      dl->AddLine(ImVec2(x, P.y), ImVec2(e, P.y), bc);
      dl->AddLine(ImVec2(x, Q.y - 1), ImVec2(e, Q.y - 1), bc);
    }
    for (float y = P.y; y < Q.y; y += u(6)) {
      const float e = std::min(y + u(3), Q.y);
      dl->AddLine(ImVec2(P.x, y), ImVec2(P.x, e), bc);
      dl->AddLine(ImVec2(Q.x - 1, y), ImVec2(Q.x - 1, e), bc);
    }
    ImFont* f12 = ui::kit::units::font(fonts().interSemiBold12);
    const std::string up = ui::kit::shown("Upload your own image");
    const float tw = sqdTextWidth(f12, up);
    const float gx = P.x + (W - (tw + u(8) + u(22))) / 2;
    const uint32_t content = currentTemplate.empty() || hovered ? tokens.text : tokens.textDim;
    ui::kit::drawIcon(21, ImVec2(gx + u(11), (P.y + Q.y) / 2), u(22), content, 1.0f);
    plainText(f12, ImVec2(gx + u(22 + 8), (P.y + Q.y - f12->FontSize) / 2), content, up);
    ImGui::SetCursorScreenPos(ImVec2(P.x, Q.y + u(12)));
    ImGui::Dummy(ImVec2(W, 0));

    const json& gallery = squeezeGallery();
    const json groups = gallery.contains("groups") && gallery["groups"].is_array() ? gallery["groups"] : json::array();
    // A copy that has to live until the end of this block: members and chosen point into it, and
    // useReadyDesign reads the chosen design through such a pointer.
    const json templates =
        gallery.contains("templates") && gallery["templates"].is_array() ? gallery["templates"] : json::array();
    const float C = (W - u(8)) / 2;
    // The height of a 16:9 preview in a tile with 4 units of margin on each side. With W = 275, C
    // is 133.5 and the preview is 125.5 wide and about 70.6 high.
    const float T = (C - u(8)) * 9.0f / 16.0f;
    ImFont* f11 = ui::kit::units::font(fonts().interRegular11);
    const json* chosen = nullptr;
    for (const json& g : groups) {
      if (!g.is_string()) continue;
      const std::string group = g.get<std::string>();
      std::vector<const json*> members;
      for (const json& t : templates)
        if (t.is_object() && jsonStr(t, "group") == group) members.push_back(&t);
      // A group without designs gets no heading. The order comes from the group list, and a design
      // whose group is not in that list is not shown.
      if (members.empty()) continue;
      galleryHeading(group);
      for (size_t i = 0; i < members.size(); i += 2) {
        const ImVec2 rowTop = ImGui::GetCursorScreenPos();
        float rowH = 0;
        for (size_t k = i; k < std::min(i + 2, members.size()); ++k) {
          const json& t = *members[k];
          const std::string name = jsonStr(t, "name");
          const float L = sqdLabelHeight(name, f11, C);
          const float tileH = u(4 + 4) + T + L + u(4);
          // The taller tile of the pair sets the row's height, so a name that wraps onto more
          // lines pushes the whole next row down.
          rowH = std::max(rowH, tileH);
          const ImVec2 a(rowTop.x + (k - i == 1 ? u(8) + C : 0), rowTop.y);
          const ImVec2 b(a.x + C, a.y + tileH);
          ImGui::PushID(jsonStr(t, "id").c_str());
          ImGui::SetCursorScreenPos(a);
          // Keeps the pointer only. Applying the design here would change the record while the
          // remaining tiles are still being drawn.
          if (ImGui::InvisibleButton("##tpl", ImVec2(C, tileH))) chosen = &t;
          const bool hov = ImGui::IsItemHovered();
          if (hov) ImGui::SetTooltip("%s \u00b7 %s", group.c_str(), name.c_str());
          const bool visible = ImGui::IsItemVisible();
          ImGui::PopID();
          // Tiles scrolled out of view skip the costly thumbnail. Their button and height have
          // already been counted, so the scroll range stays the same, and the id was popped before
          // leaving the pass.
          if (!visible) continue;
          const bool current = !currentTemplate.empty() && jsonStr(t, "id") == currentTemplate;
          dl->AddRectFilled(a, b, colour(tokens.bg2));
          dl->AddRect(a, b, colour(current ? tokens.primary : tokens.line));
          if (current) dl->AddRect(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), colour(tokens.primary));
          // Puts the template into the shape of a squeezeback record, with its rectangle and
          // design.layout.items, so that the same thumbnail code draws ready designs and the
          // edited record. Missing parts become null or an empty list.
          json thumb = {{"rect", t.contains("rect") ? t["rect"] : json(nullptr)},
                        {"design", {{"layout", {{"items", t.contains("items") ? t["items"] : json::array()}}}}}};
          const ImVec2 tm(a.x + u(4), a.y + u(4));
          drawSqueezeThumbnail(&pg.ctx, thumb, tm, ImVec2(tm.x + C - u(8), tm.y + T), {true, false, true});
          sqdWrappedText(f11, name, ImVec2(tm.x, tm.y + T + u(4)), C - u(8),
                         colour(current || hov ? tokens.text : tokens.textDim), 1.35f);
        }
        ImGui::SetCursorScreenPos(ImVec2(rowTop.x, rowTop.y + rowH + u(8)));
        ImGui::Dummy(ImVec2(W, 0));
      }
      ImGui::Dummy(ImVec2(1, u(12 - 8)));
    }
    // Still inside the block, while the copy that chosen points into exists.
    if (chosen) useReadyDesign(st, pg.ctx, pg.record, *chosen);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
}

// ---- Centre -------------------------------------------------------------------------------------------

struct Centre {
  float left = 0, right = 0;
};

void topBar(Page& pg, const Centre& c) {
  DesignerState& st = pg.st;
  const float y = pg.origin.y + u(12);
  const float cw = c.right - c.left;
  ImFont* f16 = ui::kit::units::font(fonts().interSemiBold16);
  ImGui::SetCursorScreenPos(ImVec2(c.left, y));
  ImGui::PushFont(f16);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(8), std::max(0.0f, (u(32) - f16->FontSize) / 2)));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  // At most 420 units: a centre 948 wide would give 426.6 and is held to 420, while a narrower one
  // gives the name 45 percent of its width.
  const float nameW = std::min(0.45f * cw, u(420));
  ImGui::SetNextItemWidth(nameW);
  if (ui::kit::inputString("##sqdname", &st.nameDraft)) {
    pg.record["name"] = st.nameDraft;
    markDesignChanged(st, pg.ctx, pg.record);  // a rename is saved but is no undo step
  }
  const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (active) dl->AddRect(ImVec2(c.left, y), ImVec2(c.left + nameW, y + u(32)), colour(tokens.primary));
  else if (hovered) dl->AddRect(ImVec2(c.left, y), ImVec2(c.left + nameW, y + u(32)), colour(tokens.line));

  // The buttons are placed from the right edge inwards, each moving x left by its own width and
  // the gap. The status text ends 16 units before the last of them.
  float x = c.right;
  x -= sqdButtonWidth("Done", false, 32);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // Only raises a flag. The rest of the frame is still drawn, and drawSqueezeDesigner drops an
  // unfinished gesture at its end when it sees the flag.
  if (sqdButton("##done", 0, "Done", true, false, 32)) pg.ctx.close = true;
  x -= u(8) + sqdButtonWidth("End", true, 32);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (sqdButton("##end", 77, "End", false, true, 32) && pg.links.endOnProgram) pg.links.endOnProgram();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui::kit::shown("Take it off Program").c_str());
  x -= u(8) + sqdButtonWidth("Try on Program", true, 32);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (sqdButton("##try", 10, "Try on Program", false, true, 32) && pg.links.tryOnProgram)
    pg.links.tryOnProgram(pg.ctx.app.pages.squeezeId);
  // Reads the rectangle of the last ImGui item, so it must stay directly after the Try button, as
  // must the tooltip test for that button below.
  ui::tourTarget("sqdRun", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui::kit::shown("Show it on Program now").c_str());
  ImFont* f11 = ui::kit::units::font(fonts().interRegular11);
  const std::string status = ui::kit::shown(st.designStatus);
  plainText(f11, ImVec2(x - u(16) - sqdTextWidth(f11, status), y + (u(32) - f11->FontSize) / 2), tokens.textFaint, status);
}

void toolbar(Page& pg, const Centre& c) {
  DesignerState& st = pg.st;
  const float top = pg.origin.y + u(52);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a(c.left, top), b(c.right, top + u(32 + 8 + 2));
  dl->AddRectFilled(a, b, colour(tokens.panel));
  dl->AddRect(a, b, colour(tokens.line));
  ui::tourTarget("dz-toolbar", a, b);
  ImVec2 pos(a.x + u(4) + 1, a.y + u(4) + 1);
  static const struct {
    const char *id, *tool, *tip;
    int icon;
  } tools[] = {{"##tsel", "select", "Select and move (V)", 57},
               {"##ttext", "text", "Text: drag a box on the canvas (T)", 73},
               {"##tbox", "box", "Box: drag a box on the canvas (R)", 83},
               {"##timg", "image", "Picture: drag a box on the canvas (P)", 21}};
  // The tool goes through setDesignTool rather than being assigned, because a change of tool has
  // to drop a gesture that is under way.
  for (const auto& t : tools)
    if (sqdToolButton(pos, t.id, t.icon, t.tip, st.designTool == t.tool, true)) setDesignTool(st, pg.record, t.tool);
  pos.x -= u(2);
  sqdToolSeparator(pos);
  // The button is enabled by what the stack holds at this moment. An undo done here fills the redo
  // stack before the next button is drawn, so Redo is available in the same frame.
  if (sqdToolButton(pos, "##undo", 81, "Undo (Ctrl+Z)", false, !st.undoStack.empty())) undoDesign(st, pg.ctx, pg.record);
  if (sqdToolButton(pos, "##redo", 82, "Redo (Ctrl+Y)", false, !st.redoStack.empty())) redoDesign(st, pg.ctx, pg.record);
  pos.x -= u(2);
  sqdToolSeparator(pos);
  // Determined after undo and redo, which can change the selection.
  const bool piece = selectionIsPiece(st);
  if (sqdToolButton(pos, "##dup", 66, "Duplicate (Ctrl+D)", false, piece)) duplicateAfter(st, pg.ctx, pg.record);
  if (sqdToolButton(pos, "##del", 9, "Delete (Del)", false, piece)) deleteSelected(st, pg.ctx, pg.record);
  pos.x -= u(2);
  sqdToolSeparator(pos);
  static const char* alignTips[6] = {"Align left (to the screen)", "Centre horizontally (to the screen)",
                                     "Align right (to the screen)", "Align top (to the screen)",
                                     "Centre vertically (to the screen)", "Align bottom (to the screen)"};
  const bool alignable = canAlign(st, pg.record);
  for (int i = 0; i < 6; ++i) {
    ImGui::PushID(300 + i);
    // The loop index is the alignment code that alignSelected takes, 0 for left up to 5 for
    // bottom. The tips and the run of icons must keep that order.
    if (sqdToolButton(pos, "##al", 58 + i, alignTips[i], false, alignable)) alignSelected(st, pg.ctx, pg.record, i);
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(ImVec2(b.x - u(4) - 1 - u(32), a.y + u(4) + 1));
  // This toggle and the snapping one change how the designer behaves and not the design, so
  // neither commits.
  if (sqdIconToggle("##safe", 65, "Show action-safe and title-safe areas", st.showSafeAreas, true, 32, 18))
    st.showSafeAreas = !st.showSafeAreas;
  ImGui::SetCursorScreenPos(ImVec2(b.x - u(4) - 1 - u(32) - u(32 + 2), a.y + u(4) + 1));
  if (sqdIconToggle("##snap", 64, "Snap to edges, centres and other pieces (hold Alt to place freely)", st.snapEnabled,
                    true, 32, 18))
    st.snapEnabled = !st.snapEnabled;
}

void dashedSide(ImDrawList* dl, ImVec2 a, ImVec2 b, float step, float dash, ImU32 col, float thick) {
  // Step and dash are fractions of the side and not pixels: a step of 0.02 gives about 50 dashes
  // whatever the length, so an 800-pixel side has dashes of 9.6 pixels every 16. The step must be
  // above zero, or the loop would not end.
  for (float t = 0; t < 1; t += step) {
    const float e = std::min(t + dash, 1.0f);
    dl->AddLine(ImVec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t), ImVec2(a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e),
                col, thick);
  }
}

void dashedRect(ImDrawList* dl, ImVec2 a, ImVec2 b, float step, float dash, ImU32 col, float thick) {
  dashedSide(dl, a, ImVec2(b.x, a.y), step, dash, col, thick);
  dashedSide(dl, ImVec2(b.x, a.y), b, step, dash, col, thick);
  dashedSide(dl, b, ImVec2(a.x, b.y), step, dash, col, thick);
  dashedSide(dl, ImVec2(a.x, b.y), a, step, dash, col, thick);
}

// Draws the 16:9 stage with the design and the selection marks, then reads the mouse over it and
// hands the gesture to the model. The drawing comes first, so what a press or drag changes here is
// seen on the canvas from the next frame.
void canvas(Page& pg, const Centre& c) {
  DesignerState& st = pg.st;
  ImFont* f11 = ui::kit::units::font(fonts().interRegular11);
  const float areaTop = pg.origin.y + u(52) + u(32 + 8 + 2) + u(8);
  // Leaves room under the canvas for the status line, which is drawn 8 units below its lower edge.
  const float areaBottom = pg.origin.y + pg.height - u(12) - std::max(linePx(f11, 1.4f), u(16)) - u(8);
  const ImVec2 A(c.left, areaTop), B(c.right, std::max(areaTop + u(40), areaBottom));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(A, B, colour(tokens.bg3));
  dl->PushClipRect(A, B, true);
  const ImU32 checker = colour(tokens.text, 0.04f);
  int row = 0;
  for (float y = A.y; y < B.y; y += u(10), ++row)
    for (float x = A.x + (row % 2 ? u(10) : 0); x < B.x; x += u(20))
      dl->AddRectFilled(ImVec2(x, y), ImVec2(std::min(x + u(10), B.x), std::min(y + u(10), B.y)), checker);
  dl->PopClipRect();
  ui::tourTarget("dz-canvas", A, B);
  float sw = B.x - A.x - u(24), sh = sw * 9 / 16;
  // The stage takes the full width with 12 units of margin on each side, and if that is too high
  // it is fitted to the height. An area of 948 × 400 would need a height of 519.75 for its width
  // of 924, so it becomes about 668 × 376.
  if (sh > B.y - A.y - u(24)) {
    sh = B.y - A.y - u(24);
    sw = sh * 16 / 9;
  }
  // In a very small window the margins could eat up the whole area. The lower limits keep both
  // sizes above zero, which the division of the mouse position further down depends on.
  sw = std::max(sw, 16.0f);
  sh = std::max(sh, 9.0f);
  const ImVec2 S((A.x + B.x - sw) / 2, (A.y + B.y - sh) / 2), E(S.x + sw, S.y + sh);
  drawSqueezeThumbnail(&pg.ctx, pg.record, S, E, {true, true, true});
  // The same frame serves for drawing the handles and for finding them under the mouse, so the two
  // cannot drift apart.
  const CanvasFrame frame{S, sw, sh, ui::kit::scale};
  dl->PushClipRect(S, E, true);
  if (st.showSafeAreas)
    for (const float inset : {0.05f, 0.1f})
      dashedRect(dl, sqdCanvasPoint(frame, inset, inset), sqdCanvasPoint(frame, 1 - inset, 1 - inset), 0.01f, 0.006f,
                 colour(0xffffff, 0.35f), 1);
  for (const SnapLine& l : st.snapLines) {
    // An 'x' guide is a vertical line at that fraction of the width, any other one a horizontal
    // line at that fraction of the height.
    if (l.axis == 'x') dl->AddLine(sqdCanvasPoint(frame, l.position, 0), sqdCanvasPoint(frame, l.position, 1), 0xff8b3dff);
    else dl->AddLine(sqdCanvasPoint(frame, 0, l.position), sqdCanvasPoint(frame, 1, l.position), 0xff8b3dff);
  }
  float r[4];
  // The rectangle has no starting values and is read only when designRect reports success, so the
  // order of this test matters.
  if (!st.selectedId.empty() && designRect(pg.record, st.selectedId, r[0], r[1], r[2], r[3])) {
    const bool window = st.selectedId == "window";
    const ImU32 col = window ? IM_COL32(0xf5, 0xa5, 0x24, 0xff) : IM_COL32(0x2d, 0xd4, 0xbf, 0xff);
    const ImVec2 a = sqdCanvasPoint(frame, r[0], r[1]), b = sqdCanvasPoint(frame, r[0] + r[2], r[1] + r[3]);
    if (window) dashedRect(dl, a, b, 0.02f, 0.012f, col, 2);
    else dl->AddRect(a, b, col, 0, 0, 2);
    // A locked element keeps its outline but gets no handles, in line with selectedHandleAt, which
    // finds none on a locked piece.
    if (!selectionLocked(st, pg.record)) {
      const float mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
      const ImVec2 pts[8] = {{a.x, a.y}, {mx, a.y}, {b.x, a.y}, {b.x, my}, {b.x, b.y}, {mx, b.y}, {a.x, b.y}, {a.x, my}};
      for (const ImVec2& p : pts) {
        dl->AddRectFilled(ImVec2(p.x - 4.5f, p.y - 4.5f), ImVec2(p.x + 4.5f, p.y + 4.5f), IM_COL32_WHITE);
        dl->AddRect(ImVec2(p.x - 4.5f, p.y - 4.5f), ImVec2(p.x + 4.5f, p.y + 4.5f), col);
      }
    }
  }
  if (st.designDraw.drawing) {
    const float* d = st.designDraw.rect;
    dl->AddRect(sqdCanvasPoint(frame, d[0], d[1]), sqdCanvasPoint(frame, d[0] + d[2], d[1] + d[3]),
                IM_COL32(0x2d, 0xd4, 0xbf, 0xff), 0, 0, 1.5f);
  }
  dl->PopClipRect();

  ImGui::SetCursorScreenPos(S);
  ImGui::InvisibleButton("##canvas", ImVec2(sw, sh));
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // The mouse as a fraction of the stage. At the press both values lie within the stage, but ImGui
  // keeps the button active while the mouse is held, so during a drag they can go below 0 or above
  // 1.
  const float fx = (mouse.x - S.x) / sw, fy = (mouse.y - S.y) / sh;
  if (ImGui::IsItemHovered()) {
    if (st.designTool != "select") {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
    } else {
      const std::string h = selectedHandleAt(st, pg.record, frame, mouse);
      if (h == "n" || h == "s") ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
      else if (h == "e" || h == "w") ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      else if (h == "ne" || h == "sw") ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW);
      else if (h == "nw" || h == "se") ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
    }
  }
  // A gesture runs as press, hold, release. The press frame calls canvasPress and then canvasHold,
  // and later frames hold on. In the release frame the button is no longer active, so
  // canvasRelease works from the last hold. With a drawing tool an empty handle is passed, so a
  // press on a handle starts a new piece.
  if (ImGui::IsItemActivated())
    canvasPress(st, pg.record, fx, fy, st.designTool == "select" ? selectedHandleAt(st, pg.record, frame, mouse) : "");
  if (ImGui::IsItemActive()) {
    const ImGuiIO& io = ImGui::GetIO();
    canvasHold(st, pg.record, fx, fy, io.KeyShift, io.KeyAlt);
  }
  if (ImGui::IsItemDeactivated()) {
    // An id comes back only when a new picture piece was drawn, and the file is then asked for at
    // once, just as its Choose button would do.
    const std::string pictureId = canvasRelease(st, pg.ctx, pg.record);
    if (!pictureId.empty() && pg.ctx.request) pg.ctx.request("action:pickImage:sqd:pic:" + pictureId);
  }

  std::string status;
  if (st.designTool == "select") {
    if (st.selectedId == "window") status = ui::kit::shown("Video window: Program plays here.");
    else if (const json* item = selectionIsPiece(st) ? findDesignItem(pg.record, st.selectedId) : nullptr)
      status = ui::kit::shown(itemKindLabel(*item)) + " \u00b7 " + itemDisplayName(*item) +
               (jsonBool(*item, "locked", false) ? ui::kit::shown(" \u00b7 locked") : "");
    else status = ui::kit::shown("Click a piece to select it. V select \u00b7 T text \u00b7 R box \u00b7 P picture \u00b7 Ctrl+Z undo");
  } else {
    // Only the picture tool's name differs from the word shown; "text" and "box" are used as they
    // are. The sentence is put together first and passed through shown() whole, so a translation
    // needs one entry for each tool.
    const std::string what = st.designTool == "image" ? "picture" : st.designTool;
    status = ui::kit::shown("Drag on the canvas to place the " + what + ". Esc cancels.");
  }
  plainText(f11, ImVec2(c.left + u(2), B.y + u(8)), tokens.textFaint, status);
}

// Letter keys by their SDL scancode, as the platform layer reports them to ImGui.
bool letterPressed(char c) { return ImGui::IsKeyPressed(4 + (c - 'a'), true); }
// Counts the first press and the repeats of a held key, at most one in a frame, so holding an
// arrow moves the selection on step by step.
int keyPresses(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true) ? 1 : 0; }

void keyboard(Page& pg) {
  DesignerKeys k;
  // Letters typed into a name or text field must not switch tools, and Delete there must not
  // remove the piece. The keys are likewise ignored while another window has the focus.
  if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || ImGui::GetIO().WantTextInput) {
    designerKeys(pg.st, pg.ctx, pg.record, k);  // no keys: only a nudge under way is committed
    return;
  }
  const ImGuiIO& io = ImGui::GetIO();
  k.ctrl = io.KeyCtrl;
  k.shift = io.KeyShift;
  // For example, 'z' is the 26th letter and gives the key index 4 + 25 = 29.
  k.z = letterPressed('z');
  k.y = letterPressed('y');
  k.d = letterPressed('d');
  k.v = letterPressed('v');
  k.t = letterPressed('t');
  k.r = letterPressed('r');
  k.p = letterPressed('p');
  // Asked for without repeat, so holding Esc counts as a single press.
  k.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  k.remove = keyPresses(ImGuiKey_Delete) || keyPresses(ImGuiKey_Backspace);
  k.left = keyPresses(ImGuiKey_LeftArrow);
  k.right = keyPresses(ImGuiKey_RightArrow);
  k.up = keyPresses(ImGuiKey_UpArrow);
  k.down = keyPresses(ImGuiKey_DownArrow);
  // Between two repeats of a held arrow the press counts are zero. This flag tells the model that
  // the key is still down, so the whole nudge ends as one undo step when it is let go.
  for (const ImGuiKey key : {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow, ImGuiKey_DownArrow})
    k.arrowHeld |= ImGui::IsKeyDown(ImGui::GetKeyIndex(key));
  designerKeys(pg.st, pg.ctx, pg.record, k);
}

}  // namespace

void drawSqueezeDesigner(DesignerState& st, ui::PageContext& ctx, const DesignerLinks& links) {
  // The layout code above adds its own gaps and relies on this zero spacing. The style must be
  // popped on each way out, including the early return for a missing record.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Looked up anew each frame, as the squeezeback can be removed while its designer is open; then
  // a short notice takes the place of the page.
  json* record = designedSqueeze(ctx.app);
  if (!record) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + u(24), origin.y + u(24)));
    ImGui::TextDisabled("%s", ui::kit::shown("This squeezeback no longer exists.").c_str());
    ImGui::PopStyleVar();
    return;
  }
  // Runs when another squeezeback is opened, before anything reads the selection, drafts or
  // history, which would otherwise still belong to the previous one.
  if (jsonStr(*record, "id") != st.boundSqueezeId)
    bindDesigner(st, *record, std::getenv("TAVONEL_SQD_PICK"), std::getenv("TAVONEL_SQD_TAB"));
  // The selected piece may have gone since the last frame, through an undo for example. Clearing
  // the id here spares the sections below from working with a piece that does not exist.
  if (selectionIsPiece(st) && !findDesignItem(*record, st.selectedId)) st.selectedId.clear();
  ctx.title = jsonStringOr(*record, "name", "Squeezeback") + " \u2014 Squeezeback Designer";
  Page pg{st, ctx, *record, links, origin, ctx.width, ctx.height};
  // Done before the sections are drawn, so a picture that has just been picked appears in this
  // same frame.
  takePickedPicture(st, ctx, *record);
  galleryColumn(pg);
  // The centre lies between the 300-unit gallery and the 320-unit side panel, with 16 units of air
  // on each side. A page 1600 wide at scale 1 gives 316 to 1264.
  const Centre c{origin.x + u(300 + 16), origin.x + ctx.width - u(320) - u(16)};
  topBar(pg, c);
  toolbar(pg, c);
  canvas(pg, c);
  keyboard(pg);
  // Comes last so that the panel shows what the toolbar, canvas and keys changed in this frame.
  sidePanel(pg);
  // The page host closes the window on Esc: a gesture still under way must not outlive it.
  if (ctx.close) cancelDesignGesture(st, *record);
  // The sections placed themselves by hand, so the cursor is set to the page's lower edge and the
  // empty Dummy lets the surrounding window count the full height.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + ctx.height));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

}  // namespace tavonel::squeeze
