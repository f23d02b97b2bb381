/*
 * Lays out and draws the cards, rows, buttons and pickers of a settings page with Dear ImGui.
 * layoutCards places cards in rows sized by cardRowWidths and runs each card's body, which can
 * build its content from the row and control helpers. Many helpers paint straight into the
 * window's draw list, which ImGui's layout does not notice, so they reserve the painted area with
 * a Dummy. The JSON controls read a member, show it or a fallback, and write only when the user
 * changes it; their true result lets a caller report the change.
 */
#include "app/services/input_controls/input_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "app/pages/jog_wheel.h"
#include "app/pages/page_host.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::input_controls {

namespace kit = ui::kit;
using kit::units::u;
using nlohmann::json;

namespace {

// Colours given to a draw list do not take on the style's alpha by themselves, so the painting
// helpers pass this along to fade with a disabled card.
float styleAlpha() { return ImGui::GetStyle().Alpha; }

// Restores the window's content-region edge however the card body leaves.
struct WorkEdge {
  // Kept from construction, so the destructor writes to the same window whichever one is current
  // by then.
  ImGuiWindow* w;
  float saved;
  // Moves the window's right edge in to the card's padding, so that items filling the available
  // width, such as tilePicker's rows, stop there and do not run into the next card.
  explicit WorkEdge(float right) : w(ImGui::GetCurrentWindow()), saved(w->WorkRect.Max.x) {
    w->WorkRect.Max.x = right;
    w->ContentRegionRect.Max.x = right;
  }
  ~WorkEdge() {
    w->WorkRect.Max.x = saved;
    w->ContentRegionRect.Max.x = saved;
  }
};

}  // namespace

// Fills each row with as many cards as fit at their base width, then shares the spare room by
// weight. With scale 1, width 500 and three cards of width 200 and weight 1, two take 200 + 12 +
// 200 = 412 and a third would need 624, so it starts a new row. The spare 88 gives the first two
// 44 each, 244 wide, and the third grows to 500.
std::vector<std::vector<float>> cardRowWidths(float scale, float width, const std::vector<SectionCard>& cards) {
  const float gap = 12 * scale;
  std::vector<std::vector<float>> rows;
  size_t i = 0;
  while (i < cards.size()) {
    // A row takes its first card without a test, so a card wider than the page still gets a row
    // and the outer loop moves on.
    size_t end = i + 1;
    float used = std::min(scale * cards[i].width, width);
    while (end < cards.size()) {
      const float add = gap + std::min(scale * cards[end].width, width);
      if (used + add > width) break;
      used += add;
      ++end;
    }
    const float spare = width - used;
    float weights = 0;
    for (size_t j = i; j < end; ++j) weights += cards[j].weight;
    std::vector<float> row;
    for (size_t j = i; j < end; ++j) {
      // When the weights add up to 0 the cards keep their base width, which also avoids a division
      // by zero.
      const float extra = spare > 0 && weights > 0 ? spare * cards[j].weight / weights : 0;
      // The base width is not capped in this sum, so the minimum is needed for a card wider than
      // the row: 600 in a row of 500 becomes 500.
      row.push_back(std::min(scale * cards[j].width + extra, width));
    }
    rows.push_back(std::move(row));
    i = end;
  }
  return rows;
}

// Draws the cards from origin down and returns the y of the last row's bottom, without the gap
// after it. The widths come back in card order, so one running index pairs them with the cards
// across all rows.
float layoutCards(ImVec2 origin, float width, const std::vector<SectionCard>& cards) {
  const float gap = u(12);
  float top = origin.y;
  size_t index = 0;
  for (const std::vector<float>& row : cardRowWidths(kit::scale, width, cards)) {
    float x = origin.x, rowHeight = 0;
    for (const float cw : row) {
      const SectionCard& card = cards[index];
      // Lets two cards use the same widget ids in their bodies without a clash.
      ImGui::PushID(static_cast<int>(index));
      const float alpha = styleAlpha();
      if (card.disabled) {
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.45f);
        ImGui::BeginDisabled();
      }
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // The card's height is known only after its body has run, but the panel must lie behind it.
      // The content goes into channel 1, the panel later into channel 0, and the merge puts
      // channel 0 underneath.
      ImDrawListSplitter split;
      split.Split(dl, 2);
      split.SetCurrentChannel(dl, 1);
      float height = 0;
      {
        WorkEdge edge(x + cw - u(12));
        ImGui::SetCursorScreenPos(ImVec2(x + u(12), top + u(10)));
        // The group turns the title and body into one item, whose lower edge gives the card's
        // height after EndGroup.
        ImGui::BeginGroup();
        if (card.title && *card.title) {
          ImFont* f = kit::fonts().interSemiBold11;
          spacedCaps(f, ImGui::GetCursorScreenPos(), card.title, kit::tokens.textDim, alpha);
          ImGui::Dummy(ImVec2(cw - u(24), std::round(1.4f * kit::fontPx(f)) + u(10)));
        }
        if (card.body) card.body(cw - u(24));
        if (card.disabled) {
          // EndDisabled puts back the alpha that BeginDisabled found, which is the pushed one, so
          // the style variable has to be popped after it. In the other order the dimming would
          // stay on for what follows.
          ImGui::EndDisabled();
          ImGui::PopStyleVar();
        }
        ImGui::EndGroup();
        height = ImGui::GetItemRectMax().y - top + u(10);
      }
      split.SetCurrentChannel(dl, 0);
      dl->AddRectFilled(ImVec2(x, top), ImVec2(x + cw, top + height), kit::colour(kit::tokens.panel));
      split.Merge(dl);
      ImGui::PopID();
      // The tallest card sets where the next row starts; each panel is filled only to its own
      // card's height.
      rowHeight = std::max(rowHeight, height);
      x += cw + gap;
      ++index;
    }
    top += rowHeight + gap;
  }
  // The bodies leave the cursor inside the last card, so it is put below all rows for whatever the
  // caller draws next.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, top - gap));
  return top - gap;
}

// Draws a switch with its label wrapped beside it and reserves the whole row. Only the switch
// reacts to the mouse, since the label is just painted. The toggle changes *value itself; the
// result tells the caller that it was clicked.
bool toggleRow(const char* id, const char* label, bool* value, float rowWidth, bool enabled) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(1)));
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = kit::toggle(id, value, false);
  if (!enabled) ImGui::EndDisabled();
  ImFont* f = kit::fonts().interRegular12;
  const float lineH = std::round(1.4f * kit::fontPx(f));
  const std::vector<std::string> lines = wrapLines(f, label, rowWidth - u(44 + 8));
  const float h = std::max(lineH * static_cast<float>(lines.size()), u(24));
  float y = p.y + (h - lineH * static_cast<float>(lines.size())) / 2;
  for (const std::string& line : lines) {
    kit::textAt(f, ImVec2(p.x + u(44 + 8), y + (lineH - kit::units::fontSize(f)) / 2),
                enabled ? kit::tokens.text : kit::tokens.textFaint, line, styleAlpha());
    y += lineH;
  }
  // Back to the row's start, so that the Dummy covers the switch and label together and the next
  // item lands below both.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(rowWidth, h));
  return clicked && enabled;
}

// Paints the label centred in a row 30 units high and returns the x where the row's control
// begins, 10 units after the label column. The cursor does not move, so the caller has to place
// the control there.
float rowLabel(const char* label, float labelUnits) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImFont* f = kit::fonts().interRegular12;
  kit::textAt(f, ImVec2(p.x, p.y + (u(30) - kit::units::fontSize(f)) / 2), kit::tokens.textDim, label, styleAlpha());
  return p.x + u(labelUnits + 10);
}

// In a space of up to 330 units the label column shrinks from 150 to 110, leaving more for the
// control.
float rowLabelFit(const char* label, float available) {
  return rowLabel(label, available <= u(330) ? 110 : 150);
}

// Closes a row begun with rowLabel. It reads the bottom of the last item, so it must come right
// after the row's last control; a low control still gets the full 30 units.
void rowEnd(ImVec2 rowStart, float rowWidth) {
  const float bottom = std::max(ImGui::GetItemRectMax().y, rowStart.y + u(30));
  ImGui::SetCursorScreenPos(ImVec2(rowStart.x, bottom));
  ImGui::Dummy(ImVec2(rowWidth, 0));
}

// 10 units of padding on each side, and with an icon 12 more, plus a gap of 6 if there is text. An
// icon with text 40 wide makes 20 + 40 + 12 + 6 = 78 at scale 1. chipButton paints with the same
// measures, so the two have to change together.
float chipButtonWidth(const char* text, bool withIcon) {
  const float tw = kit::units::textWidth(kit::fonts().interSemiBold12, text);
  return u(20) + tw + (withIcon ? u(12) + (*text ? u(6) : 0) : 0);
}

bool chipButton(const char* id, int icon, const char* text, bool quiet, bool selected, float heightUnits,
                bool withIcon) {
  ImFont* f = kit::fonts().interSemiBold12;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size(chipButtonWidth(text, withIcon), u(heightUnits));
  // Takes the clicks and the space; the look is painted over it afterwards. The hover test has to
  // follow directly, as it asks about the last item.
  const bool pressed = ImGui::InvisibleButton(id, size);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  const float a = styleAlpha();
  // Selected wins over the other states: it gets the tint and outline even when quiet, and
  // hovering does not alter it. A quiet button has no fill until it is selected.
  if (selected) dl->AddRectFilled(p, q, kit::colour(kit::tokens.primary, a * 0.14f));
  else if (!quiet) dl->AddRectFilled(p, q, kit::colour(kit::tokens.panel2, a));
  if (selected) dl->AddRect(p, q, kit::colour(kit::tokens.primary, a));
  else if (hovered) dl->AddRect(p, q, kit::colour(kit::tokens.textFaint, a));
  const uint32_t ink = selected ? kit::tokens.primary : hovered ? kit::tokens.text : kit::tokens.textDim;
  float x = p.x + u(10);
  if (withIcon) {
    kit::drawIcon(icon, ImVec2(p.x + u(16), p.y + size.y / 2), u(12), ink, a);
    x += u(12 + 6);
  }
  kit::textAt(f, ImVec2(x, p.y + (size.y - kit::units::fontSize(f)) / 2), ink, text, a);
  return pressed;
}

// Paints the text in lines and reserves their height. A colour of 0 picks the default for the
// size, faded with the style; a colour given by the caller is used as it is, without that fading.
void wrappedText(const std::string& text, float width, bool small, ImU32 colour) {
  ImFont* f = small ? kit::fonts().interRegular11 : kit::fonts().interRegular12;
  const float lineH = std::round(kit::fontPx(f) * (small ? 1.4f : 1.5f));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (text.empty()) {
    ImGui::Dummy(ImVec2(width, 0));
    return;
  }
  const std::vector<std::string> lines = wrapLines(f, text, width);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 ink = colour ? colour : kit::colour(small ? kit::tokens.textDim : kit::tokens.textFaint, styleAlpha());
  float y = p.y;
  for (const std::string& line : lines) {
    dl->AddText(f, kit::units::fontSize(f), ImVec2(p.x, y + (lineH - kit::units::fontSize(f)) / 2), ink,
                line.c_str());
    y += lineH;
  }
  ImGui::Dummy(ImVec2(width, lineH * static_cast<float>(lines.size())));
}

// Shows the member's current choice and writes the chosen option's key back as a string, even if
// the member held a number before. A missing member counts as the fallback, and a value that
// matches no option shows the first one without storing it.
bool jsonCombo(const char* label, json& object, const char* key, const Options& options, const std::string& fallback,
               float width) {
  std::string current = fallback;
  if (object.is_object()) {
    const auto it = object.find(key);
    // Numbers are compared as their JSON text: 50 matches an option "50", but 50.0 is written
    // "50.0" and does not.
    if (it != object.end() && it->is_string()) current = it->get<std::string>();
    else if (it != object.end() && it->is_number()) current = it->dump();
  }
  int index = 0;
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].first == current) index = static_cast<int>(i);
  std::vector<std::string> labels;
  float widest = 0;
  for (const auto& o : options) {
    labels.push_back(o.second);
    widest = std::max(widest, kit::units::textWidth(kit::fonts().interRegular13, o.second));
  }
  // A width of zero or less asks for one that fits the widest option.
  if (width <= 0) width = widest + u(2 * 8 + 24);
  if (!kit::combo(label, labels, &index, width)) return false;
  // Guards the lookup below, for instance when there are no options and index is still 0.
  if (index < 0 || static_cast<size_t>(index) >= options.size()) return false;
  // Done only once there is something to store, so drawing alone never replaces the value. Without
  // it, writing a key into an array or a string would throw.
  if (!object.is_object()) object = json::object();
  object[key] = options[static_cast<size_t>(index)].first;
  return true;
}

void vspace(float units) { ImGui::Dummy(ImVec2(0, u(units))); }

// Counts how often the step must be multiplied by 10 to reach 1, up to 3 times: 0.1 gives 1 and
// 0.01 gives 2. The limit is 0.999 because 0.01 as a float is slightly too small and reaches only
// 0.99999998, which would add a third decimal. A step of 0 gives no decimals.
int stepDecimals(float step) {
  int d = 0;
  double s = step;
  while (s < 0.999 && d < 3 && s > 0) {
    s *= 10;
    ++d;
  }
  return d;
}

// Rounds the wheel's float before storing it, so that the file does not show float noise.
void storeWheelValue(json& object, const char* key, float value, float step) {
  if (!object.is_object()) object = json::object();
  // Whole steps are stored as integers, so the file has 5 and not 5.0. The value is rounded to a
  // whole number, not to a multiple of the step.
  if (step >= 1) object[key] = static_cast<int64_t>(std::llround(value));
  else {
    // Divided by the steps per unit, so 0.53 is stored as 0.53 and not as 53 float hundredths.
    const double s = step, perUnit = std::round(1.0 / s);
    // For a step of 0.01, 1 / s is about 100.000002, near enough to 100, and 0.53 becomes 53 /
    // 100. A step of 0.3 gives 3.33, which is no whole number of steps per unit, so the value is
    // rounded to a multiple of the step instead.
    if (std::fabs(perUnit - 1.0 / s) < 1e-3) object[key] = std::round(static_cast<double>(value) * perUnit) / perUnit;
    else object[key] = std::round(static_cast<double>(value) / s) * s;
  }
}

// Shows a number member on a jog wheel. A missing or non-numeric member shows the fallback, which
// is not written until the wheel is turned. A given format makes the whole text, so the suffix is
// then left out.
bool jsonWheel(const char* id, const char* label, json& object, const char* key, float minimum, float maximum,
               float step, float fallback, const char* strip, const char* suffix,
               const std::function<std::string(float)>& format) {
  float value = fallback;
  if (object.is_object()) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_number()) value = it->get<float>();
  }
  std::string text;
  if (format) text = format(value);
  else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f%s", stepDecimals(step), static_cast<double>(value), suffix ? suffix : "");
    text = buf;
  }
  if (!kit::jogWheel(id, label, value, minimum, maximum, step, fallback, text, 116, 62, 22, strip))
    return false;
  storeWheelValue(object, key, value, step);
  return true;
}

// For callers whose control returned true; a page without the callback is left alone.
void notifySetupChanged(ui::PageContext& ctx) {
  if (ctx.settingsChanged) ctx.settingsChanged("setup");
}


// Draws the options as tiles that wrap to the available width and puts the clicked one's key into
// value. The result is true for a click on the tile already chosen too, so it does not prove a
// change.
bool tilePicker(const char* id, const Options& options, std::string& value, const TilePainter& painter) {
  ImGui::PushID(id);
  ImFont* f = kit::fonts().interRegular11;
  const float lineH = std::round(1.15f * kit::fontPx(f));
  // The height leaves room for two label lines whatever the label, so that all tiles are equal and
  // the rows line up.
  const float tw = u(66), th = u(6 + 38 + 5) + std::round(2 * 1.15f * kit::fontPx(f)) + u(5);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  const float right = start.x + avail;
  const float alpha = styleAlpha();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  bool clicked = false;
  float x = start.x, y = start.y;
  for (size_t i = 0; i < options.size(); ++i) {
    // The first tile stays on the first row even when the space is narrower than a tile. At scale
    // 1 a width of 220 holds three: they end at 66, 140 and 214, and a fourth would end at 288.
    if (i > 0 && x + tw > right) {
      x = start.x;
      y += th + u(8);
    }
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // The same label serves all tiles; the index pushed above makes the ids differ.
    if (ImGui::InvisibleButton("##t", ImVec2(tw, th))) {
      value = options[i].first;
      clicked = true;
    }
    // Compared after the click is handled, so a clicked tile is highlighted in the same frame.
    const bool hovered = ImGui::IsItemHovered(), selected = options[i].first == value;
    const ImVec2 a(x, y), b(x + tw, y + th);
    dl->AddRectFilled(a, b, kit::colour(kit::tokens.panel2, alpha));
    if (selected) dl->AddRectFilled(a, b, kit::colour(kit::tokens.primary, alpha * 0.14f));
    if (selected || hovered) dl->AddRect(a, b, kit::colour(selected ? kit::tokens.primary : kit::tokens.line2, alpha));
    const ImVec2 box(x + (tw - u(38)) / 2, y + u(6));
    dl->AddRectFilled(box, ImVec2(box.x + u(38), box.y + u(38)), kit::colour(kit::tokens.bg3, alpha));
    if (painter) painter(options[i], ImVec2(box.x + u(2), box.y + u(2)), u(34), selected);
    std::vector<std::string> lines = wrapLines(f, options[i].second, tw - u(8));
    // Further lines would run out of the tile's fixed height, so they are dropped.
    if (lines.size() > 2) lines.resize(2);
    float ly = box.y + u(38) + u(5);
    for (const std::string& line : lines) {
      const float lw = kit::units::textWidth(f, line);
      kit::textAt(f, ImVec2(x + (tw - lw) / 2, ly + (lineH - kit::units::fontSize(f)) / 2),
                  selected || hovered ? kit::tokens.text : kit::tokens.textDim, line, alpha);
      ly += lineH;
    }
    ImGui::PopID();
    x += tw + u(8);
  }
  ImGui::SetCursorScreenPos(start);
  // y is the top of the last row, so two rows reserve th + 8 units + th.
  ImGui::Dummy(ImVec2(avail, options.empty() ? 0 : y + th - start.y));
  ImGui::PopID();
  return clicked;
}

// Draws a head and shoulders of size z. The figure is not centred on c: it reaches 0.44 z above
// and 0.3 z below, which is why callers often move c down a little.
void drawPersonGlyph(ImVec2 c, float z, ImU32 colour) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(ImVec2(c.x, c.y - 0.28f * z), 0.16f * z, colour);
  dl->AddRectFilled(ImVec2(c.x - 0.24f * z, c.y - 0.08f * z), ImVec2(c.x + 0.24f * z, c.y + 0.3f * z), colour,
                    0.12f * z, ImDrawFlags_RoundCornersTop);
}

// Paints a small picture for a tile according to the option's key, in a square of side S from O;
// its parameters fit tilePicker's painter. Each measure is a share of S, so the picture scales
// with the tile.
void drawTilePreview(const std::pair<std::string, std::string>& option, ImVec2 O, float S, bool selected) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::string& id = option.first;
  const float cx = O.x + 0.5f * S, cy = O.y + 0.5f * S;
  const ImU32 frame = kit::colour(selected ? kit::tokens.primary : 0x6b7684);
  const ImU32 person = kit::colour(0xb8c2cf), person2 = kit::colour(0x8d97a5);
  // An upright frame of 0.52 S by 0.92 S, close to 9:16.
  const ImVec2 p0(cx - 0.26f * S, O.y + 0.04f * S), p1(cx + 0.26f * S, O.y + 0.96f * S);
  auto outline = [&](ImVec2 a, ImVec2 b) { dl->AddRect(a, b, frame, 0, 0, u(1.2f)); };
  const bool corner = id == "tl" || id == "tr" || id == "bl" || id == "br";
  if (corner) {
    dl->AddRectFilled(p0, p1, kit::colour(0x1f2731));
    dl->AddCircleFilled(ImVec2(cx, O.y + 0.524f * S), 0.072f * S, person);
    const float bw = 0.2f * S, bh = 0.24f * S, in = 0.04f * S;
    // The first letter picks top or bottom, the second left or right: "tr" puts the small box 0.04
    // S in from the right and upper edges.
    const float bx = id[1] == 'l' ? p0.x + in : p1.x - in - bw, by = id[0] == 't' ? p0.y + in : p1.y - in - bh;
    dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + bw, by + bh), kit::colour(0x2a3441));
    dl->AddRect(ImVec2(bx, by), ImVec2(bx + bw, by + bh), kit::colour(0xffffff, 0.8f));
    outline(p0, p1);
    return;
  }
  const ImVec2 l0(O.x + 0.05f * S, O.y + 0.2f * S), l1(O.x + 0.95f * S, O.y + 0.8f * S);
  if (id == "off") {
    dl->AddRectFilled(l0, l1, kit::colour(0x1f2731));
    outline(l0, l1);
    dl->AddCircleFilled(ImVec2(O.x + 0.8f * S, O.y + 0.32f * S), 0.05f * S, kit::colour(0xf5c451));
    drawPersonGlyph(ImVec2(cx, cy + 0.12f * S), 0.5f * S, person);
  } else if (id == "light" || id == "strong") {
    dl->AddRectFilled(l0, l1, kit::colour(0x171d25));
    outline(l0, l1);
    // "light" and "strong" differ only in the number of pale discs behind the person, 2 or 4.
    const int n = id == "light" ? 2 : 4;
    for (int k = 0; k < n; ++k)
      dl->AddCircleFilled(ImVec2(O.x + (0.22f + 0.18f * static_cast<float>(k)) * S, O.y + 0.38f * S), 0.09f * S,
                          kit::colour(0xffffff, 0.08f));
    drawPersonGlyph(ImVec2(cx, cy + 0.12f * S), 0.5f * S, person);
  } else if (id == "blur") {
    dl->AddRectFilled(p0, p1, kit::colour(0x171d25));
    dl->AddRectFilled(ImVec2(p0.x, cy - 0.15f * S), ImVec2(p1.x, cy + 0.15f * S), kit::colour(0x2a3441));
    drawPersonGlyph(ImVec2(cx, cy + 0.08f * S), 0.26f * S, person);
    // The outline comes last here, so that the fills and the figure do not cover it.
    outline(p0, p1);
  } else if (id == "split") {
    dl->AddRectFilled(p0, p1, kit::colour(0x1f2731));
    dl->AddLine(ImVec2(p0.x, cy), ImVec2(p1.x, cy), frame);
    drawPersonGlyph(ImVec2(cx, cy - 0.1f * S), 0.3f * S, person);
    drawPersonGlyph(ImVec2(cx, p1.y - 0.1f * S), 0.3f * S, person2);
    outline(p0, p1);
  } else if (id == "pip") {
    dl->AddRectFilled(p0, p1, kit::colour(0x1f2731));
    drawPersonGlyph(ImVec2(cx, cy + 0.15f * S), 0.45f * S, person);
    const ImVec2 i0(p1.x - 0.24f * S, p1.y - 0.3f * S), i1(p1.x - 0.04f * S, p1.y - 0.06f * S);
    dl->AddRectFilled(i0, i1, kit::colour(0x2a3441));
    dl->AddRect(i0, i1, frame);
    outline(p0, p1);
  } else {
    // An unknown key still gets a picture, the plain upright frame with one person; "auto" adds
    // the letter A to it.
    dl->AddRectFilled(p0, p1, kit::colour(0x1f2731));
    drawPersonGlyph(ImVec2(cx, cy + 0.15f * S), 0.45f * S, person);
    outline(p0, p1);
    if (id == "auto")
      kit::textAt(kit::fonts().interRegular11, ImVec2(cx - u(6), O.y + u(2)), kit::tokens.textFaint, "A");
  }
}

}  // namespace tavonel::input_controls
