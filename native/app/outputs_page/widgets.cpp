/*
 * Draws the pieces the Outputs sections are put together from, with Dear ImGui and the app's own
 * kit. Most are placed at a point the caller gives, while wrappedText, emptyState and noteBox
 * start at the ImGui cursor and leave it below what they drew. Text and pills can be measured
 * without drawing, because backgrounds and right-aligned parts need the size first. Row controls
 * write straight into the caller's json record and then call notifySettingsChanged. Nothing is
 * kept here between frames: a half-typed name lives in the caller's NameEdit.
 */
#include "app/outputs_page/widgets.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::outputs_page {

ImFont* titleFont() { return font(ui::kit::fonts().interSemiBold20); }
ImFont* headingFont() { return font(ui::kit::fonts().interSemiBold16); }
ImFont* bodyFont() { return font(ui::kit::fonts().interRegular13); }
ImFont* smallFont() { return font(ui::kit::fonts().interRegular12); }
ImFont* captionFont() { return font(ui::kit::fonts().interSemiBold11); }

namespace {

// Cuts text into the lines that fit width, measured at the font's own size (scale 1). Empty text
// gives no lines, and so no height.
std::vector<std::string> breakLines(ImFont* f, const std::string& text, float width) {
  std::vector<std::string> lines;
  const char* s = text.c_str();
  const char* end = s + text.size();
  while (s < end) {
    const char* cut = f->CalcWordWrapPositionA(1.0f, s, end, std::max(width, 1.0f));
    // Moves on even when nothing fits; otherwise a very narrow width would keep the loop at the
    // same place for ever.
    if (cut == s) cut = s + 1;
    // Blanks at the end of a line are dropped, so emptyState centres the visible words and not the
    // space after them.
    const char* lineEnd = cut;
    while (lineEnd > s && (lineEnd[-1] == ' ' || lineEnd[-1] == '\n')) --lineEnd;
    lines.emplace_back(s, lineEnd);
    s = cut;
    if (s < end && *s == '\n') ++s;
    while (s < end && *s == ' ') ++s;
  }
  return lines;
}

}  // namespace

void notifySettingsChanged(ui::PageContext& ctx) {
  if (ctx.settingsChanged) ctx.settingsChanged("settings");
}

// Returns the height whether or not it draws, so a caller can size a background with draw false
// and then draw with the same font, width and line factor. Different values in the two calls would
// make the box and its text disagree.
float wrappedText(ImFont* f, const std::string& raw, uint32_t rgb, float width, float lineFactor, bool draw) {
  // noteBox passes bodyFont(), which has been through font() already, so font() must accept its
  // own result.
  f = font(f);
  const std::string text = ui::tr(raw);
  const std::vector<std::string> lines = breakLines(f, text, width);
  const float lh = ui::lineHeight(f, lineFactor);
  const float height = lh * static_cast<float>(lines.size());
  if (draw) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    for (size_t i = 0; i < lines.size(); ++i)
      ui::kit::textAt(f, ImVec2(p.x, p.y + lh * static_cast<float>(i) + (lh - f->FontSize) / 2), rgb, lines[i]);
    // The text goes directly to the draw list, which ImGui's layout does not see; the Dummy
    // reserves its space and moves the cursor below it.
    ImGui::Dummy(ImVec2(width, height));
  }
  return height;
}

// Returns the pill's width, the text plus 6 units on either side. With draw false the point is
// ignored, which is how a row learns the width before it can place the pill from the right.
float statusPill(ImVec2 p, const std::string& text, const std::string& state, bool draw) {
  std::string upper = ui::tr(text);
  // The cast is needed: texts such as "On air · 2 receivers" hold UTF-8 bytes that are negative
  // where char is signed, and std::toupper is undefined for those.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ImFont* f = font(ui::kit::fonts().interSemiBold11);
  const float w = textWidth(f, upper) + u(12);
  if (!draw) return w;
  // States other than "live" and "warn", the empty one included, keep this neutral look. Those two
  // use one colour twice: solid for the text and at 16% for the fill.
  uint32_t fill = tokens.panel2, ink = tokens.textDim;
  float alpha = 1;
  if (state == "live") fill = tokens.live, ink = tokens.live, alpha = 0.16f;
  else if (state == "warn") fill = tokens.warn, ink = tokens.warn, alpha = 0.16f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + u(20)), colour(fill, alpha), u(10));
  ui::kit::textAt(f, ImVec2(p.x + u(6), p.y + (u(20) - f->FontSize) / 2), ink, upper);
  return w;
}

// Lays the row out from both ends: switch and name from the left, remove button and pill from the
// right, and the name field takes what is left. The widget ids are the same in each row, so the
// caller must push an id of its own per row. removeClicked is only ever set to true here; the
// caller clears it and does the removal.
void outputRowHeader(ui::PageContext& ctx, NameEdit& edit, json& record, const std::string& name, bool editableName,
                     const char* removeHint, bool& removeClicked, ImVec2 o, float width, RowTexts texts,
                     const RowStatus& status) {
  const float h = u(32);
  const float mid = o.y + h / 2;
  // The switch.
  ImGui::SetCursorScreenPos(ImVec2(o.x + u(16), mid - u(11)));
  bool on = jsonBool(record, "enabled", false);
  // A record that is not an object still gets its row, but nothing is stored in it: writing a key
  // into a json number or string throws.
  if (ui::kit::toggle("##sw", &on) && record.is_object()) {
    record["enabled"] = on;
    notifySettingsChanged(ctx);
  }
  if (ImGui::IsItemHovered()) {
    const char* tip = texts == RowTexts::Screen
                          ? (on ? "Showing \xe2\x80\x94 click to close this output" : "Off \xe2\x80\x94 click to show this output")
                          : (on ? "Broadcasting \xe2\x80\x94 click to stop" : "Off \xe2\x80\x94 click to broadcast on the network");
    ImGui::SetTooltip("%s", ui::tr(tip).c_str());
  }
  // Reads the rectangle of the last item, the switch, so no other widget may be put between the
  // two.
  const float nameX = ImGui::GetItemRectMax().x + u(12);
  // The remove button at the right end, the pill 12 units before it.
  const ImVec2 del(o.x + width - u(28) - u(8), mid - u(14));
  const float pillW = statusPill(ImVec2(), status.text, status.state, false);
  // In a row 760 units wide starting at 0 the button begins at 724. A pill of 100 then begins at
  // 612, and the name field ends at 600.
  const float pillX = del.x - u(12) - pillW;
  if (editableName) {
    std::string& editing = edit.text;
    ImGuiID& editingId = edit.id;
    const ImGuiID id = ImGui::GetID("##name");
    // One buffer serves all rows that share this NameEdit. The id says whose text it holds, so the
    // other rows go on showing their stored names.
    std::string text = editingId == id ? editing : name;
    ImGui::SetCursorScreenPos(ImVec2(nameX, mid - ImGui::GetFrameHeight() / 2));
    ImGui::SetNextItemWidth(std::max(pillX - u(12) - nameX, u(40)));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, colour(0, 0));
    // With this flag the call returns true on Enter and not on each keystroke. Leaving the field
    // by a click is caught below by IsItemDeactivatedAfterEdit.
    const bool enter = ui::kit::inputString("##name", &text, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopStyleColor();
    const bool active = ImGui::IsItemActive();
    if (active) editing = text, editingId = id;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    if (active) ImGui::GetWindowDrawList()->AddRect(a, b, colour(tokens.primary), 0, 0, 1);
    else if (ImGui::IsItemHovered()) ImGui::GetWindowDrawList()->AddRect(a, b, colour(tokens.line), 0, 0, 1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui::tr("The name receivers see on the network").c_str());
    if ((enter || ImGui::IsItemDeactivatedAfterEdit()) && record.is_object()) {
      // Receivers list a sender by its name: an empty one is never stored.
      record["name"] = text.empty() ? std::string("Tavonel") : text;
      // Giving up the buffer makes the next frame show the name from the record again, including
      // the one put in for an empty text.
      editingId = 0;
      notifySettingsChanged(ctx);
    } else if (!active && editingId == id) {
      // The field was left without an edit to store, so the buffer is dropped and the record stays
      // as it is.
      editingId = 0;
    }
  } else {
    ImFont* f = font(ui::kit::fonts().interSemiBold13);
    ui::kit::textAt(f, ImVec2(nameX, mid - f->FontSize / 2), tokens.text, name);
  }
  statusPill(ImVec2(pillX, mid - u(10)), status.text, status.state);
  ImGui::SetCursorScreenPos(del);
  if (ImGui::InvisibleButton("##del", ImVec2(u(28), u(28)))) removeClicked = true;
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::GetWindowDrawList()->AddRectFilled(del, ImVec2(del.x + u(28), del.y + u(28)), colour(0x4a1d20));
    ImGui::SetTooltip("%s", ui::tr(removeHint).c_str());
  }
  ui::kit::drawIcon(9, ImVec2(del.x + u(14), del.y + u(14)), u(13), hovered ? tokens.pgm : tokens.textFaint);
}

// The label belongs to the click area. Returns true only when value was really flipped: a disabled
// box still takes the click but ignores it, and is drawn at half strength.
bool optionCheckbox(const char* id, const char* label, bool& value, bool enabled, ImVec2 p) {
  ImFont* f = bodyFont();
  const std::string text = ui::tr(label);
  ImGui::SetCursorScreenPos(p);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(textWidth(f, text) + u(24), u(32)));
  const bool flipped = clicked && enabled;
  if (flipped) value = !value;
  const float alpha = enabled ? 1.0f : 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a(p.x, p.y + u(8)), b(p.x + u(16), p.y + u(24));
  if (value) {
    dl->AddRectFilled(a, b, colour(tokens.primary, alpha), u(3));
    // The temporary vector lives until the end of the whole statement, long enough for AddPolyline
    // to read the three points through data().
    dl->AddPolyline(std::vector<ImVec2>{ImVec2(a.x + u(4), a.y + u(8)), ImVec2(a.x + u(7), a.y + u(11)),
                                        ImVec2(a.x + u(12), a.y + u(5))}
                        .data(),
                    3, colour(0xffffff, alpha), 0, u(2));
  } else {
    dl->AddRectFilled(a, b, colour(tokens.bg2, alpha), u(3));
    dl->AddRect(a, b, colour(0x3a475a, alpha), u(3));
  }
  ui::kit::textAt(f, ImVec2(p.x + u(24), p.y + (u(32) - f->FontSize) / 2), tokens.textDim, text, alpha);
  return flipped;
}

void captionText(ImVec2 p, const std::string& caption) {
  ImFont* f = captionFont();
  ui::letterSpacedCaps(p, caption, tokens.textFaint, f, 0.06f * f->FontSize);
}

bool captionedCombo(const char* id, const char* caption, const std::vector<std::string>& labels, int& index,
                    ImVec2 p, float width) {
  captionText(p, caption);
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + ui::lineHeight(captionFont(), 1.4f) + u(6)));
  return ui::kit::combo(id, labels, &index, width);
}

// 12 units of padding on each side, and 20 more for an icon: 14 for the picture and 6 for the gap.
// A negative icon means none. A 100 unit text with an icon gives 144. actionButton draws by this
// same width, so it can be used to align the button.
float actionButtonWidth(int icon, const std::string& text) {
  return textWidth(font(ui::kit::fonts().interMedium13), ui::tr(text)) + u(24) + (icon >= 0 ? u(20) : 0);
}

bool actionButton(const char* id, int icon, const std::string& text, ImVec2 p, bool primary) {
  const float w = actionButtonWidth(icon, text), h = u(32);
  ImGui::SetCursorScreenPos(p);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 b(p.x + w, p.y + h);
  uint32_t ink = tokens.text;
  if (primary) {
    dl->AddRectFilled(p, b, colour(hovered ? tokens.primaryHover : tokens.primary));
    ink = 0xffffff;
  } else {
    dl->AddRectFilled(p, b, colour(hovered ? tokens.raise : tokens.panel2));
    dl->AddRect(p, b, colour(tokens.line));
  }
  float x = p.x + u(12);
  if (icon >= 0) {
    ui::kit::drawIcon(icon, ImVec2(x + u(7), p.y + h / 2), u(14), ink);
    x += u(20);
  }
  ImFont* f = font(ui::kit::fonts().interMedium13);
  ui::kit::textAt(f, ImVec2(x, p.y + (h - f->FontSize) / 2), ink, ui::tr(text));
  return clicked;
}

void emptyState(const std::string& text, float width) {
  ImFont* f = bodyFont();
  // The lower limit keeps a usable wrap width when the column is narrower than its padding.
  const float wrap = std::max(width - u(32), u(40));
  const std::string shown = ui::tr(text);
  const std::vector<std::string> lines = breakLines(f, shown, wrap);
  const float lh = ui::lineHeight(f, 1.5f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = u(48) + lh * static_cast<float>(lines.size());
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + width, p.y + h), colour(tokens.panel));
  for (size_t i = 0; i < lines.size(); ++i) {
    const float lw = textWidth(f, lines[i]);
    ui::kit::textAt(f, ImVec2(p.x + (width - lw) / 2, p.y + u(24) + lh * static_cast<float>(i) + (lh - f->FontSize) / 2),
                    tokens.textFaint, lines[i]);
  }
  ImGui::Dummy(ImVec2(width, h));
}

void noteBox(const std::string& text, bool warning, float width) {
  ImFont* f = bodyFont();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Measured first because the draw list paints in order: the background has to be added before
  // the text that lies on it. The colour 0 is not used when nothing is drawn.
  const float textH = wrappedText(f, text, 0, width - u(24), 1.45f, false);
  const float h = textH + u(20);
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + width, p.y + h),
                                            warning ? colour(tokens.warn, 0.14f) : colour(tokens.panel2));
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(12), p.y + u(10)));
  wrappedText(f, text, warning ? tokens.warn : tokens.textDim, width - u(24), 1.45f, true);
  // wrappedText leaves the cursor inside the box, above its bottom padding; this puts it 12 units
  // below the box instead.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h + u(12)));
}

// Counts the cells of at least 170 units that fit with gaps of 12. Three need 3 * 170 + 2 * 12 =
// 534; adding one gap to the width makes that 546 / 182 = 3, while 533 gives 2. The result is at
// least 1, which the divisions by columns in Grid rely on.
int gridColumns(float width, int maximum) {
  const int n = static_cast<int>((width + u(12)) / (u(12) + u(170)));
  const int capped = std::min(n, maximum);
  return capped < 2 ? 1 : capped;
}

// The cells share the full width, so they grow beyond 170: 760 units in three columns give (760 -
// 24) / 3, about 245 each.
float Grid::cellWidth() const { return (width - u(12) * static_cast<float>(columns - 1)) / static_cast<float>(columns); }

float Grid::rowHeight() const {
  // Caption, gap of 6, control of 32 and 12 below. The first two repeat the offset in
  // captionedCombo and must change with it, or the rows would overlap or drift apart.
  return ui::lineHeight(captionFont(), 1.4f) + u(6) + u(32) + u(12);
}

// Cells are numbered from 0, row by row: with three columns, cell 4 is the second one in the
// second row.
ImVec2 Grid::cell(int k) const {
  const int row = k / columns, column = k % columns;
  return ImVec2(origin.x + (cellWidth() + u(12)) * static_cast<float>(column), origin.y + rowHeight() * static_cast<float>(row));
}

Grid makeGrid(ImVec2 origin, float width, int maximum) { return Grid{origin, width, gridColumns(width, maximum)}; }

}  // namespace tavonel::outputs_page
