/*
 * Building blocks that the page's tabs share: cards, titles, labelled controls, a tab header and a
 * level meter. They draw straight into the current ImGui window, some at the cursor and some at a
 * given position, and keep no state between calls. The controls write through the caller's
 * reference or pointer and return whether the value changed, which leaves storing it to the
 * caller.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/pages/jog_wheel.h"
#include "app/pages/tours.h"
#include "app/portrait/page/page.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

// Maps a linear level to the meter's -60 to 0 dB span: 0.1 is -20 dB, which gives 40 / 60 or about
// 0.67. Zero and negative levels skip the logarithm and end up at 0.
double meterFraction(double level) {
  const double db = level > 0 ? 20 * std::log10(level) : -100;
  return std::clamp((db + 60) / 60, 0.0, 1.0);
}

void sectionTitle(const char* text, ImVec2 pos) {
  ImFont* f = kit::units::font(kit::fonts().interSemiBold11);
  std::string caps = tr(text);
  // Runs after translation and touches plain ASCII letters only, so the bytes of multi-byte UTF-8
  // characters stay whole and accented letters keep their case.
  for (char& c : caps)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The font puts each letter on whole pixels itself.
  kit::spacedText(ImGui::GetWindowDrawList(), f, f->FontSize, pos,
                  kit::colour(kit::tokens.textDim, ImGui::GetStyle().Alpha), caps, 0.06f * kit::fontPx(f));
}

void gap(float units) { ImGui::Dummy(ImVec2(0, kit::units::u(units))); }

// The card's height is known only after its body has run, so the body is drawn first into the
// upper channel and the background afterwards into the lower one. ImGui does not allow nested
// splits of one draw list, so a body must not open another card.
void sectionCard(float width, const char* title, const std::function<void(float)>& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImFont* tf = kit::units::font(kit::fonts().interSemiBold11);
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  sectionTitle(title, ImVec2(top.x + u(14), top.y + u(12)));
  ImGui::SetCursorScreenPos(ImVec2(top.x + u(14), top.y + u(12) + tf->FontSize + u(10)));
  // Controls that fill the available width (jog wheels, combos) stop at the card's inner edge.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float contentRight = window->ContentRegionRect.Max.x;
  // Only ever narrows the region. The old edge is put back after the body, or what follows the
  // card would be narrowed too.
  window->ContentRegionRect.Max.x = std::min(contentRight, top.x + width - u(14));
  ImGui::BeginGroup();
  body(width - u(28));
  ImGui::EndGroup();
  window->ContentRegionRect.Max.x = contentRight;
  // After EndGroup the last item is the whole group, so this is the lowest point the body reached.
  const float bottom = ImGui::GetItemRectMax().y + u(12);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(top, ImVec2(top.x + width, bottom), kit::colour(kit::tokens.panel));
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  // The empty item makes the window count the card's full width and bottom edge before the cursor
  // moves on to the next card.
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom + u(12)));
}

void controlLabel(const char* text) {
  ImFont* f = kit::units::font(kit::fonts().interRegular12);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  kit::textAt(f, p, kit::tokens.textFaint, text);
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + std::round(kit::fontPx(f) * 1.4f) + u(3)));
}

// A value missing from the list shows as the first choice, while current keeps its value until a
// different entry is picked. If values repeat, the last match is shown. An empty list returns
// false before anything is indexed.
bool choiceCombo(const char* id, const Choices& choices, std::string& current, float width) {
  std::vector<std::string> labels;
  int index = -1;
  for (size_t i = 0; i < choices.size(); ++i) {
    labels.push_back(choices[i].second);
    if (choices[i].first == current) index = static_cast<int>(i);
  }
  if (index < 0) index = 0;
  const int before = index;
  if (!kit::combo(id, labels, &index, width) || index == before || index < 0 || size_t(index) >= choices.size())
    return false;
  current = choices[static_cast<size_t>(index)].first;
  return true;
}

void noteText(const std::string& text, uint32_t rgb, float width) {
  kit::wrappedText(kit::units::font(kit::fonts().interRegular12), rgb, text.c_str(), width);
}

bool switchRow(const char* id, const char* label, bool* value, const char* tooltip) {
  ImGui::BeginGroup();
  const bool changed = kit::toggle(id, value, true);
  // Read before the label is added, because the hover test refers to the last item. Disabled
  // switches count too, so their tooltip still appears.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImGui::SameLine(0, u(10));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImFont* f = kit::units::font(kit::fonts().interRegular13);
  const float h = kit::controlHeight(kit::DefaultSize) * 20.f / 32.f;
  kit::textAt(f, ImVec2(p.x, p.y + (h - f->FontSize) / 2), kit::tokens.text, label);
  // Gives the drawn label a size in the group, so hovering it also shows the tooltip; it does not
  // flip the switch.
  ImGui::Dummy(ImVec2(f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, tr(label).c_str()).x, h));
  ImGui::EndGroup();
  if (tooltip && (hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)))
    ImGui::SetTooltip("%s", tr(tooltip).c_str());
  return changed;
}

bool pageJog(const char* id, const char* label, float& value, float minimum, float maximum, float step,
             float defaultValue, const std::string& valueText, float labelWidth, float valueBoxWidth, float resetWidth) {
  // Position and width are taken before the wheel is drawn, since drawing it moves the cursor.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  const bool changed = kit::jogWheel(id, label, value, minimum, maximum, step, defaultValue, valueText, labelWidth,
                                     valueBoxWidth, resetWidth);
  const std::string name = id;
  // "##zoom" becomes "jog:zoom". With no '#' in the id, rfind returns npos, adding 1 wraps to 0
  // and the whole id is used.
  tourTarget("jog:" + name.substr(name.rfind('#') + 1), p, ImVec2(p.x + avail, p.y + u(26)));
  return changed;
}

HeaderStatus headerTitle(float x, float y, float headerH, bool on, const char* title) {
  ImFont* tf = kit::units::font(kit::fonts().interSemiBold16);
  ImFont* sf = kit::units::font(kit::fonts().interRegular12);
  // Leaves 18 units of margin, 44 for the switch and 12 of gap, so the text starts 74 units in.
  const float textX = x + u(18) + u(44) + u(12);
  const float lineT = std::round(kit::fontPx(tf) * 1.4f), lineS = std::round(kit::fontPx(sf) * 1.4f);
  const float top = y + (headerH - lineT - u(2) - lineS) / 2;
  kit::textAt(tf, ImVec2(textX, top + (lineT - tf->FontSize) / 2), on ? kit::tokens.primary : kit::tokens.text, title);
  return {sf, ImVec2(textX, top + lineT + u(2) + (lineS - sf->FontSize) / 2)};
}

void levelMeter(ImVec2 pos, float level, bool gradient) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(pos.x + u(90), pos.y + u(6));
  dl->AddRectFilled(pos, end, kit::colour(kit::tokens.bg3));
  dl->AddRect(pos, end, kit::colour(kit::tokens.line2));
  const float f = static_cast<float>(meterFraction(level));
  // A level at or below -60 dB leaves just the empty track.
  if (f <= 0) return;
  const ImVec2 fillEnd(pos.x + (end.x - pos.x) * f, end.y);
  // 0.7 of the scale is -18 dB, a linear level of about 0.126.
  if (f > 0.7f && gradient) {
    const ImU32 a = kit::colour(kit::tokens.primary), b = kit::colour(kit::tokens.warn);
    // Corners run clockwise from the upper left, so this order blends from left to right across
    // the filled part.
    dl->AddRectFilledMultiColor(pos, fillEnd, a, b, b, a);
  } else {
    dl->AddRectFilled(pos, fillEnd, kit::colour(f > 0.7f ? kit::tokens.warn : kit::tokens.primary));
  }
}

}  // namespace tavonel::ui
