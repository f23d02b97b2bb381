/*
 * Each control here follows one pattern: it submits an invisible ImGui item, reads that item's
 * state and rectangle, then paints its look through the window's draw list. Painting that way
 * submits no further item, so the hover, focus and tooltip checks still refer to the control.
 * `notYetTexts` is the one list kept between calls: NotYet scopes push to it and pop from it, and
 * `notYetMessage` reads its end.
 */
#include "app/ui/kit/widgets.h"

#include <cmath>
#include <string>

#include "app/ui/kit/draw.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/tr.h"

namespace tavonel::ui::kit {

using namespace detail;

// Holds the callers' pointers, not copies, so a sentence must outlive the scope that pushed it.
std::vector<const char*> notYetTexts;

namespace {

// Height and padding are layout units. The font is a pointer to member, so a row names a slot and
// the font itself is read from `fonts()` at each draw.
struct SizeRow {
  float height, padding;
  ImFont* Fonts::*font;
};
SizeRow sizeRow(ControlSize size) {
  switch (size) {
    case DefaultSize: return {32, 12, &Fonts::interMedium13};
    case Small: return {28, 10, &Fonts::interMedium12};
    default: return {24, 8, &Fonts::interMedium11};
  }
}

}  // namespace

void textAt(ImFont* font, ImVec2 pos, uint32_t rgb, std::string_view text, float alpha) {
  font = fontOr(font);
  std::string s = shown(text);
  // Whole pixels keep the glyphs from blurring: (10.7, 4.2) draws at (10, 4).
  ImGui::GetWindowDrawList()->AddText(font, font->FontSize, ImVec2(std::floor(pos.x), std::floor(pos.y)),
                                      faded(rgb, alpha), s.data(), s.data() + s.size());
}

// Splits the leftover space evenly: a text 40 wide in a box from 10 to 110 starts at 10 + (100 -
// 40) / 2 = 40. A text larger than the box gets a negative offset and sticks out equally on both
// sides.
void textCentred(ImFont* font, ImVec2 min, ImVec2 max, uint32_t rgb, std::string_view text, float alpha) {
  ImVec2 size = measure(font, shown(text));
  textAt(font, ImVec2(min.x + (max.x - min.x - size.x) / 2, min.y + (max.y - min.y - size.y) / 2), rgb, text,
         alpha);
}

// Call it before another item is submitted, as the focus test is about the last one. The outline
// lies 2 units outside the rectangle, so it needs that much room around the control.
void focusRing(ImVec2 min, ImVec2 max) {
  ImGuiContext& g = *GImGui;
  if (!ImGui::IsItemFocused() || g.NavDisableHighlight) return;
  float d = u(2);
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - d, min.y - d), ImVec2(max.x + d, max.y + d),
                                      colour(tokens.primary), 0, 0, u(2));
}

float controlHeight(ControlSize size) { return u(sizeRow(size).height); }

bool button(const char* label, ButtonStyle style, ControlSize size, bool selected, float width) {
  SizeRow row = sizeRow(size);
  ImFont* font = fontOr(fonts().*row.font);
  std::string text = shown(label);
  // Without a given width the text decides: at scale 1 a default-size button with a 50-pixel text
  // is 2 * 12 + 50 = 74 wide.
  float w = width > 0 ? width : 2 * u(row.padding) + measure(font, text).x;
  // The identifier comes from the whole untranslated label, so a change of language keeps it.
  // Equal labels in one ID scope need different "##" parts.
  bool pressed = ImGui::InvisibleButton(label, ImVec2(w, u(row.height)));
  bool on = enabled();
  bool hovered = on && ImGui::IsItemHovered();
  bool held = on && ImGui::IsItemActive();
  ImVec2 a = itemMin(), b = itemMax();

  const Tokens& t = tokens;
  bool hasFill = true, hasBorder = true;
  uint32_t fill = t.panel2, border = t.line, textColour = t.text;
  float fillAlpha = 1.0f;
  switch (style) {
    case Primary:
      // Holding the button drops the hover colour again, which is what makes the press visible.
      fill = border = hovered && !held ? t.primaryHover : t.primary;
      textColour = 0xffffff;
      break;
    case Ghost:
      hasBorder = false;
      hasFill = hovered;
      fill = 0xffffff;
      fillAlpha = 0.045f;
      textColour = hovered ? t.text : t.textDim;
      break;
    case Danger:
      fill = hovered ? t.pgmTint : t.panel2;
      border = hovered ? mixColour(t.panel2, t.pgm, 0.6f) : t.line;
      textColour = t.pgm;
      break;
    case DangerSolid:
      fill = border = hovered ? mixColour(t.pgm, 0xffffff, 0.12f) : t.pgm;
      textColour = 0xffffff;
      break;
    default:
      // The order decides: a selected button keeps its tint while hovered or held, and held wins
      // over hovered.
      if (selected) {
        fill = mixColour(t.panel2, t.primary, 0.16f);
        border = mixColour(t.bg, t.primary, 0.55f);
      } else if (held) {
        fill = border = t.line;
      } else if (hovered) {
        fill = t.raise;
        border = t.line2;
      }
      break;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hasFill) dl->AddRectFilled(a, b, faded(fill, fillAlpha));
  if (hasBorder) dl->AddRect(a, b, faded(border), 0, 0, 1.0f);
  textCentred(font, a, b, textColour, text);
  focusRing(a, b);
  return pressed;
}

bool iconButton(const char* id, int icon, bool on, const char* tooltip) {
  float side = u(28);
  bool pressed = ImGui::InvisibleButton(id, ImVec2(side, side));
  bool hovered = enabled() && ImGui::IsItemHovered();
  ImVec2 a = itemMin(), b = itemMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  uint32_t iconColour = tokens.textDim;
  // An icon that is on keeps its accent look under the mouse; hover changes only one that is off.
  if (on) {
    dl->AddRectFilled(a, b, faded(tokens.primary, 0.14f));
    iconColour = tokens.primary;
  } else if (hovered) {
    dl->AddRectFilled(a, b, faded(0xffffff, 0.045f));
    iconColour = tokens.text;
  }
  drawIcon(icon, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), u(16), iconColour, styleAlpha());
  // Asks ImGui again instead of using `hovered`, which is false for a disabled button, so the
  // tooltip appears there too.
  if (tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", tr(tooltip).c_str());
  }
  focusRing(a, b);
  return pressed;
}

bool toggle(const char* id, bool* value, bool small) {
  ImVec2 size(u(small ? 38 : 44), u(small ? 20 : 22));
  bool pressed = ImGui::InvisibleButton(id, size);
  // Flipped before anything is painted, so the frame of the click already shows the new position.
  if (pressed) *value = !*value;
  bool on = *value;
  ImVec2 a = itemMin(), b = itemMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();

  ImU32 top = faded(0x0b0c0e), bottom = faded(0x16181b);
  dl->AddRectFilledMultiColor(a, b, top, top, bottom, bottom);
  dl->AddRect(a, b, faded(0x000000), u(6), 0, 1.0f);

  ImVec2 pa(a.x + u(2), a.y + u(2)), pb(b.x - u(2), b.y - u(2));
  float w = pb.x - pa.x;
  // The same four stops in reverse: light and dark halves swap, and the rocker seems tilted the
  // other way.
  const uint32_t offStops[4] = {0x202327, 0x26292e, 0x3d4148, 0x4a4e55};
  const uint32_t onStops[4] = {0x4a4e55, 0x3d4148, 0x26292e, 0x202327};
  const uint32_t* c = on ? onStops : offStops;
  // Edges of three gradient bands as shares of the width. At full size and scale 1, w is 44 - 4 =
  // 40, so the steep middle band runs from 18.4 to 21.6.
  const float cut[4] = {0, 0.46f, 0.54f, 1};
  for (int i = 0; i < 3; ++i) {
    ImU32 l = faded(c[i]), r = faded(c[i + 1]);
    dl->AddRectFilledMultiColor(ImVec2(pa.x + w * cut[i], pa.y), ImVec2(pa.x + w * cut[i + 1], pb.y), l, r, r, l);
  }
  dl->AddLine(ImVec2(pa.x, pa.y), ImVec2(pb.x, pa.y), faded(0xffffff, 0.12f), 1.0f);

  float midY = (pa.y + pb.y) / 2;
  ImVec2 ring(pa.x + 0.25f * w, midY);
  float radius = u(small ? 3.5f : 4);
  if (!on) {
    dl->AddCircle(ring, radius + u(1.5f), faded(0xff3b3b, 0.35f), 0, u(2));
    dl->AddCircle(ring, radius, faded(0xff3b3b), 0, u(1.2f));
  } else {
    dl->AddCircle(ring, radius, faded(0x1a1d21), 0, u(1.2f));
  }
  float barX = pa.x + 0.73f * w, half = u(small ? 4 : 4.5f);
  if (on) {
    dl->AddRectFilled(ImVec2(barX - u(1.5f), midY - half - u(1)), ImVec2(barX + u(1.5f), midY + half + u(1)),
                      faded(0x3ee07c, 0.35f));
    dl->AddRectFilled(ImVec2(barX - u(0.8f), midY - half), ImVec2(barX + u(0.8f), midY + half), faded(0x3ee07c));
  } else {
    dl->AddRectFilled(ImVec2(barX - u(0.8f), midY - half), ImVec2(barX + u(0.8f), midY + half), faded(0x1a1d21));
  }
  focusRing(a, b);
  return pressed;
}

bool labeledToggle(const char* label, bool* value) {
  // The inner toggle has the fixed identifier "##r"; the label's ID scope keeps several of them
  // apart.
  ImGui::PushID(label);
  bool pressed = toggle("##r", value, false);
  ImGui::SameLine(0, u(10));
  ImFont* font = fontOr(fonts().interRegular13);
  // Centres the text on the full-size toggle's 22 units, then lifts it by one: at scale 1 a
  // 13-pixel font moves down (22 - 13) / 2 - 1 = 3.5.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (u(22) - font->FontSize) / 2 - u(1));
  ImGui::PushFont(font);
  ImGui::TextUnformatted(shown(label).c_str());
  ImGui::PopFont();
  ImGui::PopID();
  return pressed;
}

NotYet::NotYet(const char* t, bool a) : text(t), active(a) {
  if (!active) return;
  ImGui::BeginDisabled(true);
  notYetTexts.push_back(text);
}

// Undoes the constructor's two steps, so `active` must not change in between, or the disabled
// stack and the list lose their balance.
NotYet::~NotYet() {
  if (!active) return;
  notYetTexts.pop_back();
  ImGui::EndDisabled();
}

std::string notYetMessage() {
  // A null or empty sentence in the innermost scope gives the general one, not the sentence of an
  // outer scope.
  const bool named = !notYetTexts.empty() && notYetTexts.back() && notYetTexts.back()[0];
  return tr(named ? notYetTexts.back() : "This is not in this build yet.");
}

void notYetTooltip() {
  // Has to follow its item directly, with the NotYet scope still open: later the sentence is
  // popped and the block is enabled again.
  if (enabled() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::SetTooltip("%s", notYetMessage().c_str());
}

}  // namespace tavonel::ui::kit
