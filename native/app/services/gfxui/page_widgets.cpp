/*
 * Draws the small controls, captions and line patterns the pages are built from, in immediate
 * mode: a control lays itself out at the ImGui cursor, takes this frame's input and returns
 * whether something changed or was pressed. Values stay with the caller, who passes them by
 * pointer or in a context struct; nothing is kept here between frames. Labels that are measured
 * are translated first, so widths fit the text really shown. Sizes of controls pass through u(),
 * while the checker and dash helpers take plain screen coordinates and a draw list.
 */
#include "app/services/gfxui/gfxui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/models/graphics/document.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/text.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

using kit::tokens;

using kit::units::u;

constexpr const char* kEllipsis = "\xe2\x80\xa6";

}  // namespace

// Steps over one UTF-8 character: continuation bytes have the form 10xxxxxx, so masking with 0xC0
// gives 0x80 and they are skipped. For a two-byte character at 0 the result is 2; at or past the
// end it is the text's size.
size_t nextCharStart(std::string_view text, size_t i) {
  if (i >= text.size()) return text.size();
  ++i;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// The reverse step: goes back one byte, then on to the lead byte of that character. In a text of
// one ASCII letter and a two-byte character, 3 gives 1, then 1 gives 0.
size_t prevCharStart(std::string_view text, size_t i) {
  if (i == 0) return 0;
  i = std::min(i, text.size()) - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

void drawCapsLabel(ImFont* font, ImVec2 position, uint32_t rgb, std::string_view text, float spacing) {
  font = kit::units::font(font);
  // Translation comes before the capitals, so the lookup sees the text as written. Only a to z are
  // raised; bytes of multi-byte characters are all 0x80 or above and pass through untouched.
  std::string caps = tr(text);
  for (char& c : caps)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The spacing is a fraction of the font's pixel size, so the letters keep their proportions at
  // other sizes.
  kit::spacedText(ImGui::GetWindowDrawList(), font, font->FontSize, position, kit::colour(rgb), caps,
                  kit::fontPx(font) * spacing);
}

// Returns the translated text whole if it fits, else drops whole characters from its end until the
// rest plus the ellipsis fits: "News" is tried as "New…", "Ne…", "N…". Each try is measured again,
// so the cost grows with the characters cut. When not even one character fits, the bare ellipsis
// comes back, even if it is wider than maxWidth.
std::string ellipsize(ImFont* font, const std::string& text, float maxWidth) {
  const std::string shown = tr(text);
  if (textWidth(font, shown) <= maxWidth) return shown;
  size_t end = shown.size();
  while (end > 0) {
    end = prevCharStart(shown, end);
    if (end == 0) break;
    const std::string candidate = shown.substr(0, end) + kEllipsis;
    if (textWidth(font, candidate) <= maxWidth) return candidate;
  }
  return kEllipsis;
}

void fieldCaption(const std::string& text) {
  ImFont* f = kit::fonts().interRegular12;
  kit::textAt(f, ImGui::GetCursorScreenPos(), tokens.textDim, text);
  // Reserves the caption's line, 1.4 times the font size rounded, plus a gap, so the next control
  // starts below it. sliderRow steps back up by the same formula.
  ImGui::Dummy(ImVec2(1, std::round(kit::fontPx(f) * 1.4f) + u(6)));
}

// An invisible button takes the input and everything visible is drawn over its rectangle
// afterwards, because the colours depend on this frame's hover. A width of 0 or less fits the
// button to its content: a small one with an icon is 20 + 22 units plus the label. Content is
// centred, so a fixed width that is too narrow makes it spill over both sides equally.
bool iconTextButton(const char* id, int icon, const std::string& label, int style, bool small, float width,
                    bool enabled, bool withIcon) {
  ImFont* font = kit::units::font(small ? kit::fonts().interMedium12 : kit::fonts().interMedium13);
  const float h = u(small ? 28 : 32);
  const float pad = u(small ? 10 : 12);
  // The icon takes 14 and the gap to the label 8; below, the icon is centred 7 in and the label
  // starts 22 in.
  const float iconSpace = withIcon ? u(8 + 14) : 0;
  const std::string shown = tr(label);
  const float labelW = textWidth(font, shown);
  const float w = width > 0 ? width : 2 * pad + iconSpace + labelW;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(w, h));
  const bool hovered = enabled && ImGui::IsItemHovered();
  if (!enabled) ImGui::EndDisabled();

  // fill, border, text; a fill or border of ~0u is not drawn.
  constexpr uint32_t kNone = ~0u;
  // Each case sets its own fill and border; the ink set here survives only in the default case.
  uint32_t fill = tokens.panel2, border = tokens.line, ink = tokens.text;
  switch (style) {
    case 1:
      fill = border = hovered ? tokens.primaryHover : tokens.primary;
      ink = 0xffffff;
      break;
    case 2:
      fill = hovered ? tokens.panel2 : kNone;
      border = kNone;
      ink = hovered ? tokens.text : tokens.textDim;
      break;
    case 3:
      fill = hovered ? tokens.pgmTint : tokens.panel2;
      border = hovered ? tokens.pgm : tokens.line;
      ink = tokens.pgm;
      break;
    case 4:
      fill = border = tokens.pgm;
      ink = 0xffffff;
      break;
    default:
      fill = hovered ? tokens.raise : tokens.panel2;
      border = hovered ? tokens.line2 : tokens.line;
      break;
  }
  const float a = enabled ? 1.0f : 0.45f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + w, p.y + h);
  if (fill != kNone) dl->AddRectFilled(p, q, kit::colour(fill, a));
  if (border != kNone) dl->AddRect(p, q, kit::colour(border, a), 0, 0, 1.0f);
  const float cx = p.x + (w - (iconSpace + labelW)) / 2;
  if (withIcon) kit::drawIcon(icon, ImVec2(cx + u(7), p.y + h / 2), u(14), ink, a);
  dl->AddText(font, font->FontSize, ImVec2(cx + iconSpace, p.y + (h - font->FontSize) / 2), kit::colour(ink, a),
              shown.c_str(), shown.c_str() + shown.size());
  return pressed && enabled;
}

bool quietIconButton(const char* id, int icon, const char* tooltip, bool enabled, uint32_t rgb, float size,
                     float iconSize) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float s = u(size);
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(s, s));
  const bool hovered = enabled && ImGui::IsItemHovered();
  if (!enabled) ImGui::EndDisabled();
  const ImVec2 centre(p.x + s / 2, p.y + s / 2);
  if (hovered) {
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + s, p.y + s), IM_COL32(255, 255, 255, 11));
    kit::drawIcon(icon, centre, u(iconSize), tokens.text, 1.0f);
    // The text goes through "%s" so that a percent sign in a translation is not read as a format.
    if (tooltip) ImGui::SetTooltip("%s", tr(tooltip).c_str());
  } else {
    kit::drawIcon(icon, centre, u(iconSize), rgb, enabled ? 1.0f : 0.25f);
  }
  return pressed && enabled;
}

bool toggleRow(const char* id, const std::string& label, bool* value) {
  const bool clicked = kit::toggle(id, value, true);
  // Reads the rectangle of the last item, so no other item may come between the toggle and this
  // line.
  const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
  ImFont* f = kit::units::font(kit::fonts().interRegular13);
  kit::textAt(f, ImVec2(mx.x + u(8), mn.y + ((mx.y - mn.y) - f->FontSize) / 2), tokens.textDim, label);
  return clicked;
}

// A row 32 units high: the slider gets the width less 62, and the readout is right-aligned in what
// remains.
bool sliderWithValue(const char* id, float* value, float minimum, float maximum, float step, const char* unit,
                     float width) {
  const ImVec2 P = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + u(6)));
  bool changed = kit::slider(id, value, minimum, maximum, width - u(62));
  // Snaps only when the user moves the slider, so a value set elsewhere is left alone. Steps count
  // from zero, not from the minimum: with step 0.25, 0.6 becomes 2.4 steps, rounds to 2 and gives
  // 0.5.
  if (changed && step > 0) *value = std::round(*value / step) * step;
  char readout[32];
  std::snprintf(readout, sizeof readout, "%g%s", static_cast<double>(*value), unit ? unit : "");
  ImFont* f = kit::units::font(kit::fonts().monoSemiBold12);
  const float tw = textWidth(f, readout);
  ImGui::GetWindowDrawList()->AddText(f, f->FontSize,
                                      ImVec2(P.x + width - tw, P.y + u(6) + (u(20) - f->FontSize) / 2),
                                      kit::colour(tokens.textDim), readout);
  // Puts the cursor under the row whatever height the slider took; the empty item makes ImGui
  // count the row's extent in the layout.
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + u(32)));
  ImGui::Dummy(ImVec2(width, 0));
  return changed;
}

// Edits one number of a JSON object in place. A missing key shows the fallback and is written only
// once the slider moves; without an object nothing is drawn.
void sliderRow(SliderRowContext& c, const std::string& caption, const char* key, float fallback, float minimum,
               float maximum, float step, const char* unit) {
  if (!c.object) return;
  fieldCaption(caption);
  float v = static_cast<float>(graphics::gfxNum(*c.object, key, fallback));
  // The slider's own id is the same in every row, so the key tells rows apart; two rows with one
  // key need different outer id scopes.
  ImGui::PushID(key);
  ImGui::SetNextItemWidth(c.width);
  if (kit::slider("##s", &v, minimum, maximum, c.width)) {
    (*c.object)[key] = static_cast<double>(step > 0 ? std::round(v / step) * step : v);
    if (c.editor) {
      c.editor->dirty = true;
      ++c.editor->revision;
    }
  }
  // Must be read before the closing Dummy, which would become the last item.
  const ImVec2 sliderMin = ImGui::GetItemRectMin(), sliderMax = ImGui::GetItemRectMax();
  ImGui::PopID();
  // Read again after a possible write, so the readout shows the snapped value in the same frame.
  const double shownValue = graphics::gfxNum(*c.object, key, fallback);
  char readout[48];
  std::snprintf(readout, sizeof readout, step < 1 ? "%.2f%s" : "%.0f%s", shownValue, unit ? unit : "");
  ImFont* f = kit::units::font(kit::fonts().interRegular11);
  ImDrawList* dl = c.list ? c.list : ImGui::GetWindowDrawList();
  const float tw = textWidth(f, readout);
  // Goes back up from the slider to the caption's line and ends at the slider's right edge.
  dl->AddText(f, f->FontSize, ImVec2(sliderMax.x - tw, sliderMin.y - std::round(kit::fontPx(f) * 1.4f) - u(6)),
              kit::colour(tokens.textDim), readout);
  ImGui::Dummy(ImVec2(1, u(12)));
}

// Maps the value to an index for the combo and back. It is written only when a different option is
// picked, so a value matching no option shows as the first one but stays as it is.
bool valueCombo(const char* id, const std::vector<graphics::Option>& options, std::string* value, float width) {
  std::vector<std::string> labels;
  labels.reserve(options.size());
  int index = 0;
  for (const graphics::Option& o : options) labels.emplace_back(o.label);
  // The first option whose value matches, else the first one.
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].value == *value) {
      index = static_cast<int>(i);
      break;
    }
  const int before = index;
  // The range check also covers an empty option list, where index 0 has nothing behind it.
  if (!kit::combo(id, labels, &index, width) || index == before || index < 0 ||
      index >= static_cast<int>(options.size()))
    return false;
  *value = std::string(options[static_cast<size_t>(index)].value);
  return true;
}

bool propTextField(const char* id, std::string* text, float width, bool multiline) {
  ImFont* f = kit::units::font(kit::fonts().interRegular13);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, kit::colourVec(tokens.bg2));
  ImGui::PushStyleColor(ImGuiCol_Border, kit::colourVec(tokens.line));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushFont(f);
  bool edited = false;
  if (!multiline) {
    // Padding fills the frame up to 32 units: a 13 pixel font at scale 1 gets 9.5 above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(10), (u(32) - f->FontSize) / 2));
    ImGui::SetNextItemWidth(width);
    edited = kit::inputString(id, text);
  } else {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(10), u(8)));
    // ImGui edits the string's own buffer, capacity plus the terminator, and asks the callback to
    // grow it when typing needs more.
    edited = ImGui::InputTextMultiline(id, text->data(), text->capacity() + 1, ImVec2(width, u(76)),
                                       ImGuiInputTextFlags_CallbackResize, kit::resizeStringCallback, text);
  }
  // Two in either branch: the border size and the padding that branch pushed.
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  ImGui::PopStyleColor(2);
  return edited;
}

// Call once per frame, before the propsSection calls: lastFrame then holds the previous frame's
// complete list while thisFrame fills again. A second call would lose that list.
void rollPropsSections(PropsSections& s) {
  s.lastFrame = std::move(s.thisFrame);
  s.thisFrame.clear();
}

// Returns whether the caller should draw the section's content. "ws" is never listed and shows
// only while no item is selected; other keys are listed once, the first title winning.
bool propsSection(PropsSections& s, const std::string& key, const std::string& title) {
  if (key == "ws") return !s.itemSelected;
  const std::string tab = title == "Data source" ? "Data" : title;
  const bool known = std::any_of(s.thisFrame.begin(), s.thisFrame.end(), [&](const auto& e) { return e.first == key; });
  if (!known) s.thisFrame.emplace_back(key, tab);
  // Tested after listing, so sections that are not shown still get their entry.
  if (key != s.shownKey) return false;
  ImGui::Dummy(ImVec2(1, u(4)));
  return true;
}

// Fills the whole area, then lays every other cell on top, odd rows shifted by one cell. With cell
// 8 and width 20, row 0 has squares at 0 to 8 and 16 to 20, cut at the edge, and row 1 at 8 to 16.
void drawChecker(ImDrawList* list, ImVec2 min, ImVec2 max, float cell) {
  list->AddRectFilled(min, max, kit::colour(0x14161c));
  // A cell of zero or less would keep the loops from advancing.
  if (cell <= 0) return;
  // Despite its name this is the lighter of the two colours.
  const ImU32 dark = kit::colour(0x1d2028);
  int row = 0;
  for (float y = min.y; y < max.y; y += cell, ++row) {
    const float y1 = std::min(y + cell, max.y);
    for (float x = min.x + (row % 2 ? cell : 0); x < max.x; x += 2 * cell)
      list->AddRectFilled(ImVec2(x, y), ImVec2(std::min(x + cell, max.x), y1), dark);
  }
}

// Walks the line in steps of dash plus gap and cuts the last dash at the end: length 9, dash 4,
// gap 2 gives 0 to 4 and 6 to 9. A zero length leaves before the division, and a dash of zero or
// less draws a solid line.
void drawDashedLine(ImDrawList* list, ImVec2 from, ImVec2 to, ImU32 colour, float dash, float gap) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length <= 0) return;
  if (dash <= 0) {
    list->AddLine(from, to, colour, 1.0f);
    return;
  }
  const float ux = dx / length, uy = dy / length;
  // A negative gap counts as zero, so each step moves on by at least the dash.
  for (float pos = 0; pos < length; pos += dash + std::max(gap, 0.0f)) {
    const float end = std::min(pos + dash, length);
    list->AddLine(ImVec2(from.x + ux * pos, from.y + uy * pos), ImVec2(from.x + ux * end, from.y + uy * end), colour,
                  1.0f);
  }
}

// Goes round clockwise and restarts the pattern on each side, so every corner begins with a dash.
void drawDashedRect(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour, float dash, float gap) {
  drawDashedLine(list, min, ImVec2(max.x, min.y), colour, dash, gap);
  drawDashedLine(list, ImVec2(max.x, min.y), max, colour, dash, gap);
  drawDashedLine(list, max, ImVec2(min.x, max.y), colour, dash, gap);
  drawDashedLine(list, ImVec2(min.x, max.y), min, colour, dash, gap);
}

}  // namespace tavonel::ui
