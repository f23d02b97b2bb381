/*
 * Converts between the week grid's pixels and its days and minutes, and draws the scheduler's text
 * and controls by hand through the ImGui window draw list. Drawing there does not move the layout
 * cursor, so the widgets that take part in the layout read the cursor first, draw from that point,
 * and claim their space with a Dummy or an InvisibleButton. The clickable ones get their input
 * from that invisible button and paint over it in the same call. Nothing is kept between frames,
 * so all of this has to run inside an open ImGui window.
 */
#include "app/scheduler/scheduler_widgets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "app/pages/page_text.h"
#include "app/scheduler/schedule_doc.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/text.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/translation.h"

namespace tavonel::scheduler {

namespace {

// Measures on one unwrapped line at the font's own size. The text is taken as it stands, so a
// caller that draws a translated or shortened form has to measure that same form.
float textWidthOf(ImFont* font, std::string_view text) {
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

}  // namespace

// The day is not clamped, so 7 gives the right edge of the last column: with the default sizes and
// left 0 that is 64 + 7 * 120 = 904.
float dayColumnX(const GridGeometry& g, int day) { return g.left + g.labelWidth + static_cast<float>(day) * g.dayWidth; }

// Neither snaps nor clamps: at 56 pixels an hour, minute 90 lies 84 pixels below the top.
float minuteToY(const GridGeometry& g, double minutes) {
  return static_cast<float>(minutes / 60.0 * g.hourHeight) + g.top;
}

// Rounds to the nearest snap step, then clamps to the day. With top 0, 56 pixels an hour and snap
// 5, y = 100 is 21.4 steps, so 21, which gives minute 105. The result can be 1440, midnight at the
// end of the day, which is a valid end but not a valid start.
int yToMinute(const GridGeometry& g, float y) {
  // A snap of zero would divide by zero below.
  const int snap = std::max(1, g.snap);
  const double steps = std::round((y - g.top) / g.hourHeight * 60.0 / snap);
  return static_cast<int>(std::clamp(steps * snap, 0.0, 1440.0));
}

// A point over the hour labels gives a negative quotient and lands on day 0; one past the last
// column gives 6. The clamp comes before the cast because a double outside the range of int must
// not be converted.
int xToDay(const GridGeometry& g, float x) {
  const double d = std::trunc((x - g.left - g.labelWidth) / g.dayWidth);
  return static_cast<int>(std::clamp(d, 0.0, 6.0));
}

uint32_t hexColourValue(std::string_view text) {
  if (text.size() != 7) return 0xffffff;
  uint32_t v = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    // Reading stops at the first character that is no hex digit, and the digits so far are the
    // value: "#12x456" gives 0x12. The leading character is skipped unchecked.
    if (d < 0) break;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

std::tm localTimeOf(int64_t t) {
  std::tm out{};
  const time_t tt = static_cast<time_t>(t);
  if (!localtime_r(&tt, &out)) out = std::tm{};
  return out;
}

std::string ellipsize(ImFont* font, const std::string& text, float width) {
  if (width <= 0) return "";
  // The font is resolved before the lambda captures it, so that candidates are measured in the
  // font drawPlainText will draw with.
  font = ui::kit::units::font(font);
  return ui::kit::fitWithEllipsis(text, width, [font](const std::string& t) { return textWidthOf(font, t); });
}

float drawWrappedText(ImFont* font, const std::string& text, ImVec2 pos, float wrap, uint32_t rgb, float factor,
                      bool draw) {
  font = ui::kit::units::font(font);
  // The held translation is used through pointers until the loop ends, so trDone comes after the
  // last use of t.
  const std::string t = ui::trHold(text);
  // A whole-pixel step keeps the lines evenly spaced: 11 pixels at factor 1.5 gives 16.5, rounded
  // to 17.
  const float L = std::round(fontPx(font) * factor);
  const char* s = t.c_str();
  const char* end = s + t.size();
  int lines = 0;
  ImDrawList* dl = draw ? ImGui::GetWindowDrawList() : nullptr;
  while (s < end) {
    const char* lineEnd = font->CalcWordWrapPositionA(1.0f, s, end, wrap);
    // When not even one character fits, the wrap position may not advance; stepping on by a byte
    // keeps the loop from running forever.
    if (lineEnd <= s) lineEnd = s + 1;
    if (dl)
      dl->AddText(font, font->FontSize, ImVec2(pos.x, pos.y + lines * L + (L - font->FontSize) / 2),
                  colour(rgb, ImGui::GetStyle().Alpha), s, lineEnd);
    ++lines;
    // Spaces at the break are dropped, so the next line starts flush left.
    s = lineEnd;
    while (s < end && *s == ' ') ++s;
  }
  ui::trDone();
  return static_cast<float>(lines) * L;
}

void drawPlainText(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text, float alpha) {
  font = ui::kit::units::font(font);
  // The style's alpha is multiplied in by hand, because draw-list calls do not apply it
  // themselves.
  ImGui::GetWindowDrawList()->AddText(font, font->FontSize, pos, colour(rgb, alpha * ImGui::GetStyle().Alpha),
                                      text.c_str(), text.c_str() + text.size());
}

void drawFaintNote(const std::string& text, float width) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = drawWrappedText(fonts().interRegular11, text, ImVec2(p.x, p.y + u(4)), width, tokens.textFaint, 1.5f);
  ImGui::Dummy(ImVec2(width, h + u(4)));
}

void drawFieldLabel(const std::string& text) {
  ImFont* f = fonts().interRegular11;
  ui::kit::textAt(f, ImGui::GetCursorScreenPos(), tokens.textDim, text);
  ImGui::Dummy(ImVec2(1, std::round(fontPx(f) * 1.4f) + u(4)));
}

// Returns true when the edit is finished, by Enter or by leaving the field after a change, and not
// on every keystroke.
bool hintedTextField(const char* id, std::string* text, float width, float heightUnits, ImFont* font,
                     const char* placeholder) {
  font = font ? font : fonts().interRegular13;
  font = ui::kit::units::font(font);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ui::kit::colourVec(tokens.bg));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::kit::colourVec(tokens.line));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushFont(font);
  // Text height plus twice this padding makes the field u(heightUnits) tall. A font taller than
  // that gets padding 0 rather than a negative one.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(8), std::max(0.0f, (u(heightUnits) - font->FontSize) / 2)));
  ImGui::SetNextItemWidth(width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool enter = ui::kit::inputString(id, text, ImGuiInputTextFlags_EnterReturnsTrue);
  // This asks about the last item, so it has to stay directly after the input field.
  const bool committed = enter || ImGui::IsItemDeactivatedAfterEdit();
  if (placeholder && text->empty() && !ImGui::IsItemActive())
    ui::kit::textAt(font, ImVec2(at.x + u(8), at.y + (u(heightUnits) - font->FontSize) / 2), tokens.textFaint,
                    placeholder);
  // Both style variables can go together although the font was pushed between them, since fonts,
  // colours and variables have separate stacks.
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  ImGui::PopStyleColor(2);
  return committed;
}

// ImGui has no letter spacing, so the characters are placed one by one.
void drawSpacedLabel(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text) {
  if (text.empty()) return;
  font = ui::kit::units::font(font);
  const std::string t = ui::trHold(text);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 col = colour(rgb, ImGui::GetStyle().Alpha);
  float x = pos.x;
  for (size_t i = 0; i < t.size();) {
    const unsigned char lead = static_cast<unsigned char>(t[i]);
    // The UTF-8 lead byte gives the character's length: 0xc3 & 0xe0 is 0xc0, so two bytes. The
    // minimum keeps a sequence cut off at the end inside the string.
    const size_t n = std::min<size_t>(lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : 4,
                                      t.size() - i);
    std::string ch = t.substr(i, n);
    // ASCII letters alone are upper-cased; toupper on one byte of a longer character would break
    // it.
    if (n == 1) ch[0] = static_cast<char>(std::toupper(lead));
    dl->AddText(font, font->FontSize, ImVec2(x, pos.y), col, ch.c_str(), ch.c_str() + ch.size());
    x += textWidthOf(font, ch) + 0.06f * fontPx(font);
    i += n;
  }
  ui::trDone();
}

void sectionHeading(const std::string& name, float width) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + width, p.y), colour(tokens.line), 1.0f);
  ImGui::Dummy(ImVec2(1, u(12)));
  ImFont* f = fonts().interSemiBold11;
  drawSpacedLabel(f, ImGui::GetCursorScreenPos(), tokens.textFaint, name);
  ImGui::Dummy(ImVec2(1, std::round(fontPx(f) * 1.2f) + u(8)));
}

void sectionGap() { ImGui::Dummy(ImVec2(1, u(12))); }

// A null block draws the "Nothing scheduled" card, one line shorter and never reported as clicked.
bool drawProgrammeCard(float width, const std::string& label, const json* block, const std::string& subtitle) {
  ImFont* labelFont = fonts().interSemiBold9;
  ImFont* titleFont = block ? fonts().interSemiBold16 : fonts().interRegular13;
  ImFont* subFont = fonts().interRegular12;
  const float titleH = ui::lineHeight(titleFont, 1.3f), labelH = ui::lineHeight(labelFont, 1.3f);
  // The 20 units are the 10 above and 10 below the text, the 2 the gap between label and title;
  // the positions below have to add up to the same.
  float height = titleH + labelH + u(20) + u(2);
  if (block) height += ui::lineHeight(subFont, 1.4f) + u(2);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Both cards use the id "##card", so the label is what tells them apart to ImGui.
  ImGui::PushID(label.c_str());
  const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, height)) && block;
  ImGui::SetItemAllowOverlap();  // this ImGui marks the item just made
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + width, p.y + height), colour(tokens.bg));
  uint32_t bar = tokens.line;
  if (block) bar = hexColourValue(jsonStr(*block, "color"));
  dl->AddRectFilled(p, ImVec2(p.x + u(5), p.y + height), colour(bar));
  drawSpacedLabel(labelFont, ImVec2(p.x + u(16), p.y + u(10)), tokens.textFaint, label);
  const float titleY = p.y + u(10) + labelH + u(2);
  const std::string title = block ? jsonStr(*block, "title") : ui::tr("Nothing scheduled");
  drawPlainText(titleFont, ImVec2(p.x + u(16), titleY), block ? tokens.text : tokens.textFaint,
                ellipsize(titleFont, title, width - u(28)));
  if (block)
    drawPlainText(subFont, ImVec2(p.x + u(16), titleY + titleH + u(2)), tokens.textDim,
                  ellipsize(subFont, subtitle, width - u(28)));
  // Moving the cursor back to the card's lower edge discards the item spacing ImGui added after
  // the button, before the 8 unit gap is claimed.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + height));
  ImGui::Dummy(ImVec2(width, u(8)));
  return clicked;
}

bool choiceRow(const char* id, int icon, const std::string& title, const std::string& description, bool enabled) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size(u(300), u(46));
  const bool pressed = ImGui::InvisibleButton(id, size);
  const bool hovered = enabled && ImGui::IsItemHovered();
  const float a = enabled ? 1.0f : 0.45f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), colour(tokens.raise));
  ui::kit::drawIcon(icon, ImVec2(p.x + u(18), p.y + size.y / 2), u(15), tokens.textDim, a);
  ui::kit::textAt(fonts().interSemiBold13, ImVec2(p.x + u(38), p.y + u(7)), tokens.text, title, a);
  ui::kit::textAt(fonts().interRegular11, ImVec2(p.x + u(38), p.y + u(26)), tokens.textFaint, description, a);
  // The invisible button still takes clicks on a disabled row, so the result is masked here.
  return enabled && pressed;
}

namespace {

// One set of measurements serves both the width query and the drawing, so a layout computed
// beforehand matches the button drawn.
struct ButtonLook {
  ImFont* font;
  float side, iconSpace, textWidth, width, height;
};

ButtonLook measureButton(const std::string& label, bool small, bool withIcon) {
  ButtonLook b{};
  b.font = ui::kit::units::font(small ? fonts().interMedium12 : fonts().interMedium13);
  b.side = u(small ? 10 : 12);
  b.iconSpace = withIcon ? u(8 + 14) : 0;
  // Without a label the gap between icon and text has to go: a normal icon button is 2 * 12 + 22 -
  // 8 = 38 units wide, just the icon and its two sides.
  b.textWidth = label.empty() ? -u(8) : textWidthOf(b.font, ui::kit::shown(label));
  b.width = 2 * b.side + b.iconSpace + b.textWidth;
  b.height = u(small ? 28 : 32);
  return b;
}

}  // namespace

float schedulerButtonWidth(const std::string& label, bool small, bool withIcon) {
  return measureButton(label, small, withIcon).width;
}

bool schedulerButton(const char* id, int icon, const std::string& label, int kind, bool small, bool enabled,
                     bool withIcon, bool active) {
  const ButtonLook b = measureButton(label, small, withIcon);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The disabled flag must be in force while the button is made, and the pop below has to test the
  // same condition to keep the stack balanced.
  if (!enabled) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(b.width, b.height));
  if (!enabled) ImGui::PopItemFlag();
  const bool hovered = enabled && ImGui::IsItemHovered();
  const float a = enabled ? 1.0f : 0.45f;
  uint32_t fill = tokens.panel2, border = tokens.line, text = tokens.text;
  bool drawFill = true;
  switch (kind) {
    case kPrimaryButton:
      fill = border = hovered ? tokens.primaryHover : tokens.primary;
      text = 0xffffff;
      break;
    case kDangerButton:
      text = tokens.pgm;
      if (hovered) fill = tokens.pgmTint, border = tokens.pgm;
      break;
    case kGhostButton:
      text = hovered ? tokens.text : tokens.textDim;
      // A ghost button has no background until hovered, and no border unless it is active.
      drawFill = hovered;
      fill = tokens.raise;
      break;
    default:
      if (hovered) fill = tokens.raise, border = tokens.line2;
      break;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + b.width, p.y + b.height);
  if (drawFill) dl->AddRectFilled(p, q, colour(fill, a));
  // The active look lays a translucent tint over the kind's fill and replaces its border.
  if (active) {
    dl->AddRectFilled(p, q, colour(tokens.primary, 0.16f));
    dl->AddRect(p, q, colour(tokens.primary, 0.55f));
  } else if (kind != kGhostButton) {
    dl->AddRect(p, q, colour(border, a));
  }
  if (withIcon) ui::kit::drawIcon(icon, ImVec2(p.x + b.side + u(7), p.y + b.height / 2), u(14), text, a);
  if (!label.empty())
    ui::kit::textAt(b.font, ImVec2(p.x + b.side + b.iconSpace, p.y + (b.height - b.font->FontSize) / 2), text, label, a);
  return pressed && enabled;
}

}  // namespace tavonel::scheduler
