/*
 * Paints small controls by hand: an invisible ImGui button or the kit's text input takes the
 * input, and the window's draw list paints fills, outlines, icons and labels over the same
 * rectangle. Painting submits no item and moves no cursor, so several widgets end with a Dummy
 * that reserves their room in the layout. Nothing is kept here between frames: values live with
 * the caller, and a control that returns true reports a click or an edit in this frame. Measuring
 * and painting resolve their font through the same units::font, which keeps centred labels and
 * wrapped lines in step.
 */
#include "app/squeeze/designer_widgets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/shell/fonts.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::squeeze {

namespace {

// Leaves ImGui's last item alone, so queries such as IsItemHovered still refer to the control
// submitted before the text.
void text(ImFont* font, ImVec2 pos, ImU32 col, const std::string& s) {
  font = ui::kit::units::font(font);
  ImGui::GetWindowDrawList()->AddText(font, font->FontSize, pos, col, s.c_str(), s.c_str() + s.size());
}

std::string shown(const std::string& s) { return ui::kit::shown(s); }

// A field in the designer's look: frame --panel, 1-pixel --line border, 32 units high.
struct FieldLook {
  // The look holds until the scope ends, so the input must be submitted while the object lives.
  // The vertical padding makes up the height: at scale 1, 32 units and a 13-pixel font give (32 -
  // 13) / 2 = 9.5 above and below. A font taller than the field gives 0, not a negative padding.
  explicit FieldLook(ImFont* font, float padX, float heightUnits = 32) : font_(ui::kit::units::font(font)) {
    ImGui::PushFont(font_);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, colour(tokens.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(tokens.line));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(padX, std::max(0.0f, (u(heightUnits) - font_->FontSize) / 2)));
  }
  ~FieldLook() {
    // The counts match the three style variables and two colours pushed in the constructor; a push
    // added there needs its pop here, or the style leaks into later widgets.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
  }
  ImFont* font_;
};

}  // namespace

// from_chars takes neither leading blanks nor a plus sign, so both are stepped over. It stops at
// the first character that does not fit: " +12.5px" gives 12.5 and "12,5" gives 12. Overflowing
// text, "inf" and "nan" end as 0.
float sqdReadNumber(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  float v = 0;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  return r.ec == std::errc() && std::isfinite(v) ? v : 0.0f;
}

// `selected` only picks the look; the state is the caller's to flip when this returns true.
bool sqdIconToggle(const char* id, int icon, const char* tooltip, bool selected, bool enabled, float buttonUnits,
                   float iconUnits) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float s = u(buttonUnits);
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(s, s)) && enabled;
  ImGui::EndDisabled();
  // ImGui reports a disabled item as not hovered unless this flag is given; with it, a greyed
  // button still shows its tooltip but no hover fill.
  const bool hoveredAny = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  const bool hovered = enabled && hoveredAny;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + s, p.y + s);
  if (selected) {
    dl->AddRectFilled(p, q, colour(tokens.primary, 0.2f));
    dl->AddRect(p, q, colour(tokens.primary, 0.55f));
  } else if (hovered) {
    dl->AddRectFilled(p, q, colour(0xffffff, 0.045f));
  }
  ui::kit::drawIcon(icon, ImVec2(p.x + s / 2, p.y + s / 2), u(iconUnits),
                    selected || hovered ? tokens.text : tokens.textDim, enabled ? 1.0f : 0.35f);
  if (hoveredAny && tooltip) ImGui::SetTooltip("%s", shown(tooltip).c_str());
  return clicked;
}

// Works from `pos` instead of the cursor and moves it 34 units right, so a row is built by handing
// the same variable from call to call.
bool sqdToolButton(ImVec2& pos, const char* id, int icon, const char* tooltip, bool on, bool enabled) {
  ImGui::SetCursorScreenPos(pos);
  const bool r = sqdIconToggle(id, icon, tooltip, on, enabled, 32, 18);
  pos.x += u(32 + 2);
  return r;
}

// Shares the toolbar's running `pos`: 8 units, the line, 8 more units and a pixel, with y
// untouched so that the next button stays in the row.
void sqdToolSeparator(ImVec2& pos) {
  pos.x += u(8);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, pos.y), ImVec2(pos.x, pos.y + u(32)), colour(tokens.line));
  pos.x += u(8) + 1;
}

// sqdButton takes its width from here, so padding and icon room must stay equal in both. At 32
// units high with an icon the fixed part is 12 + 12 + 8 + 14 = 46 units; below 32 the padding
// drops to 10 and it is 42.
float sqdButtonWidth(const std::string& label, bool withIcon, float heightUnits) {
  const float pad = u(heightUnits < 32 ? 10 : 12);
  const float iconRoom = withIcon ? u(8 + 14) : 0;
  return pad * 2 + iconRoom + sqdTextWidth(fonts().interMedium13, label);
}

bool sqdButton(const char* id, int icon, const std::string& label, bool primary, bool withIcon, float heightUnits,
               bool enabled) {
  ImFont* f = ui::kit::units::font(fonts().interMedium13);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float pad = u(heightUnits < 32 ? 10 : 12);
  const float iconRoom = withIcon ? u(8 + 14) : 0;
  const float w = sqdButtonWidth(label, withIcon, heightUnits), h = u(heightUnits);
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h)) && enabled;
  const bool hovered = enabled && ImGui::IsItemHovered();
  ImGui::EndDisabled();
  const float alpha = enabled ? 1.0f : 0.45f;
  const uint32_t fill = primary ? (hovered ? tokens.primaryHover : tokens.primary) : (hovered ? tokens.raise : tokens.panel2);
  const uint32_t border = primary ? fill : (hovered ? tokens.line2 : tokens.line);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), colour(fill, alpha));
  dl->AddRect(p, ImVec2(p.x + w, p.y + h), colour(border, alpha));
  const uint32_t content = primary ? 0xffffff : tokens.text;
  // drawIcon takes the centre, so 7 units past the padding sets the 14-unit icon flush with it;
  // the label begins 8 units after the icon.
  if (withIcon) ui::kit::drawIcon(icon, ImVec2(p.x + pad + u(7), p.y + h / 2), u(14), content, 1.0f);
  text(f, ImVec2(p.x + pad + iconRoom, p.y + (h - f->FontSize) / 2), colour(content, alpha), shown(label));
  return clicked;
}

bool sqdToggleRow(const char* id, const std::string& label, bool& value) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool r = ui::kit::toggle(id, &value, true);
  // The label is centred on the rectangle of the toggle's last item, so nothing may be submitted
  // between the two. It is paint only: it takes no clicks and no room in the layout.
  const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
  ImFont* f = ui::kit::units::font(fonts().interRegular12);
  text(f, ImVec2(mx.x + u(8), mn.y + (mx.y - mn.y - f->FontSize) / 2), colour(tokens.text), shown(label));
  (void)p;
  return r;
}

bool sqdField(const char* id, std::string& value, float width, bool monospace, const char* prefix) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  bool done = false;
  {
    FieldLook look(monospace ? fonts().monoRegular13 : fonts().interRegular13, u(prefix ? 24 : 8));
    ImGui::SetNextItemWidth(width);
    const bool enter = ui::kit::inputString(id, &value, ImGuiInputTextFlags_EnterReturnsTrue);
    // Asks about the last item, so it must directly follow the input.
    done = enter || ImGui::IsItemDeactivatedAfterEdit();
  }
  // Painted after the input so that it lies over the field's frame; the 24-unit padding keeps the
  // typed text clear of it.
  if (prefix) {
    ImFont* f = ui::kit::units::font(fonts().interSemiBold12);
    text(f, ImVec2(p.x + u(9), p.y + (u(32) - f->FontSize) / 2), colour(tokens.textFaint), prefix);
  }
  return done;
}

// Returns true only when the choice really changes; a click on the chosen segment does nothing.
// The width is shared equally, so 300 pixels and three options give 100 each.
bool sqdSegmented(const char* id, const std::vector<SqdOption>& options, std::string& chosen, float width,
                  const std::vector<int>* icons) {
  ImGui::PushID(id);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = u(32);
  const float seg = options.empty() ? width : width / static_cast<float>(options.size());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  bool changed = false;
  ImFont* f = ui::kit::units::font(fonts().interRegular12);
  for (size_t i = 0; i < options.size(); ++i) {
    // Identified by position, so options with equal labels or values still get separate buttons.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 a(p.x + seg * static_cast<float>(i), p.y), b(a.x + seg, p.y + h);
    ImGui::SetCursorScreenPos(a);
    if (ImGui::InvisibleButton("##b", ImVec2(seg, h)) && chosen != options[i].value) {
      chosen = options[i].value;
      changed = true;
    }
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("%s", shown(options[i].label).c_str());
    // Tested after the click was applied, so the new segment lights up in this frame; one to its
    // left is already painted and loses its highlight in the next.
    const bool on = chosen == options[i].value;
    dl->AddRectFilled(a, b, on ? colour(tokens.primary, 0.22f) : colour(hovered ? tokens.panel2 : tokens.panel));
    if (i > 0) dl->AddLine(a, ImVec2(a.x, b.y), colour(tokens.line));
    const uint32_t c = on || hovered ? tokens.text : tokens.textDim;
    // A list of icons shorter than the options is allowed: the remaining segments show their
    // labels.
    if (icons && i < icons->size()) {
      ui::kit::drawIcon((*icons)[i], ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), u(16), c, 1.0f);
    } else {
      const std::string label = shown(options[i].label);
      const float tw = sqdTextWidth(f, label);
      text(f, ImVec2((a.x + b.x - tw) / 2, a.y + (h - f->FontSize) / 2), colour(c), label);
    }
    ImGui::PopID();
  }
  dl->AddRect(p, ImVec2(p.x + width, p.y + h), colour(tokens.line));
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h));
  // The segments moved the cursor about; this empty item under the row lets the layout go on from
  // there and counts the row in the window's content.
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::PopID();
  return changed;
}

// `minimum` must not exceed `maximum`, as std::clamp requires. Both buttons act before the number
// is formatted, so a click shows at once. A click at a limit leaves the value as it is but still
// returns true.
bool sqdStepper(const char* id, float& value, float minimum, float maximum, float width) {
  ImGui::PushID(id);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  bool changed = false;
  ImFont* f = ui::kit::units::font(fonts().interMedium13);
  auto stepButton = [&](const char* bid, const char* label, float x, float step) {
    ImGui::SetCursorScreenPos(ImVec2(x, p.y));
    if (ImGui::InvisibleButton(bid, ImVec2(u(28), u(32)))) {
      value = std::clamp(value + step, minimum, maximum);
      changed = true;
    }
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a(x, p.y), b(x + u(28), p.y + u(32));
    dl->AddRectFilled(a, b, colour(hovered ? tokens.panel2 : tokens.panel));
    dl->AddRect(a, b, colour(tokens.line));
    const float tw = sqdTextWidth(f, label);
    text(f, ImVec2((a.x + b.x - tw) / 2, a.y + (u(32) - f->FontSize) / 2),
         colour(hovered ? tokens.text : tokens.textDim), label);
  };
  stepButton("##minus", "\u2212", p.x, -2);
  stepButton("##plus", "+", p.x + width - u(28), 2);
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(28), p.y));
  char shownValue[32];
  // Shows whole numbers only. Enter commits the shown text even when nothing was typed, so 12.6
  // appears as 13 and then becomes 13.
  std::snprintf(shownValue, sizeof shownValue, "%ld", std::lround(value));
  // While the field is active ImGui edits its own copy, so the shown number does not overwrite typing.
  std::string draft = shownValue;
  {
    FieldLook look(fonts().interRegular13, u(8));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::SetNextItemWidth(width - u(56));
    const bool enter = ui::kit::inputString("##n", &draft, ImGuiInputTextFlags_EnterReturnsTrue);
    const bool done = enter || ImGui::IsItemDeactivatedAfterEdit();
    if (done) {
      // Text that is no number reads as 0 and is then clamped: in a range of 10 to 100, "abc"
      // gives 10.
      value = std::clamp(sqdReadNumber(draft), minimum, maximum);
      changed = true;
    }
    ImGui::PopStyleVar();
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(32)));
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::PopID();
  return changed;
}

bool sqdColourField(const char* id, std::string& stored, float width, bool* picking) {
  ImGui::PushID(id);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  float rgb[3] = {1, 1, 1};
  std::string hex = !stored.empty() && stored[0] == '#' ? stored.substr(1) : stored;
  // Splits the number into bytes: "ff8000" gives 255, 128 and 0, so 1.0, about 0.502 and 0. Any
  // other length keeps the white set above.
  if (hex.size() == 6) {
    const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
    rgb[0] = static_cast<float>((v >> 16) & 0xff) / 255.0f;
    rgb[1] = static_cast<float>((v >> 8) & 0xff) / 255.0f;
    rgb[2] = static_cast<float>(v & 0xff) / 255.0f;
  }
  bool changed = false;
  if (ImGui::InvisibleButton("##sw", ImVec2(u(40), u(32)))) ImGui::OpenPopup("##pick");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + u(40), p.y + u(32)), colour(tokens.panel));
  dl->AddRect(p, ImVec2(p.x + u(40), p.y + u(32)), colour(tokens.line));
  dl->AddRectFilled(ImVec2(p.x + u(3), p.y + u(3)), ImVec2(p.x + u(37), p.y + u(29)),
                    ImGui::ColorConvertFloat4ToU32(ImVec4(rgb[0], rgb[1], rgb[2], 1)));
  bool open = false;
  if (ImGui::BeginPopup("##pick")) {
    open = true;
    if (ImGui::ColorPicker3("##cp", rgb, ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoSmallPreview)) {
      stored = ui::kit::hexColourText(rgb);
      changed = true;
    }
    ImGui::EndPopup();
  }
  // Written every frame, so it falls back to false in the first frame without the popup, which is
  // the caller's cue to commit.
  if (picking) *picking = open;
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(40 + 8), p.y));
  // The input edits a copy made after the picker ran: the field follows a pick at once, and
  // rejected text never reaches `stored`.
  std::string upper = stored;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  {
    FieldLook look(fonts().monoRegular13, u(8));
    ImGui::SetNextItemWidth(width - u(40 + 8));
    const bool enter = ui::kit::inputString("##hex", &upper, ImGuiInputTextFlags_EnterReturnsTrue);
    if (enter || ImGui::IsItemDeactivatedAfterEdit()) {
      std::string t = !upper.empty() && upper[0] == '#' ? upper.substr(1) : upper;
      // Accepts six hex digits with or without "#", so "FF8000" is stored as "#ff8000"; a short
      // form such as "fff" is dropped and the old colour stays.
      if (t.size() == 6 && std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        stored = "#" + t;
        changed = true;
      }
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(32)));
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::PopID();
  return changed;
}

// Some callers pass a font that units::font has already resolved, so widths hold only while a
// second lookup gives the same font back.
float sqdTextWidth(ImFont* font, const std::string& s) {
  font = ui::kit::units::font(font);
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, s.c_str(), s.c_str() + s.size()).x;
}

// Returns the painted height and leaves the cursor alone, so the caller must reserve the room.
// Lines are painted one by one to get their own height: an 11-pixel font with factor 1.5 at scale
// 1 gives 16.5, rounded to 17, so two lines return 34.
float sqdWrappedText(ImFont* font, const std::string& raw, ImVec2 pos, float wrap, ImU32 col, float factor) {
  font = ui::kit::units::font(font);
  const std::string s = shown(raw);
  if (s.empty()) return 0;
  const float lh = std::round(ui::kit::fontPx(font) * factor * ui::kit::scale);
  const char* b = s.c_str();
  const char* e = b + s.size();
  float y = pos.y;
  int lines = 0;
  while (b < e) {
    const char* end = font->CalcWordWrapPositionA(1.0f, b, e, wrap);
    // Takes at least one byte per pass, so a wrap width too narrow for a character cannot stall
    // the loop.
    if (end <= b) end = b + 1;
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize, ImVec2(pos.x, y + (lh - font->FontSize) / 2), col, b, end);
    y += lh;
    ++lines;
    b = end;
    while (b < e && *b == ' ') ++b;
    if (b < e && *b == '\n') ++b;
  }
  return lh * static_cast<float>(lines);
}

void sqdHint(const std::string& s, float width, bool warning) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = sqdWrappedText(fonts().interRegular11, s, p, width, colour(warning ? tokens.warn : tokens.textFaint), 1.5f);
  // Reserves the height just painted plus a gap of 8 units, which remains even for an empty hint.
  ImGui::Dummy(ImVec2(width, h + u(8)));
}

void sqdCapsText(ImFont* font, ImVec2 pos, uint32_t token, const std::string& s) {
  font = ui::kit::units::font(font);
  const std::string t = shown(s);
  // AddText has no letter spacing, so characters are placed singly, 0.06 of the font size apart:
  // 0.66 pixels for an 11-pixel font at scale 1.
  const float spacing = 0.06f * ui::kit::fontPx(font) * ui::kit::scale;
  for (const char ch : t) {
    const char c[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(ch))), 0};
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize, pos, colour(token), c);
    pos.x += sqdTextWidth(font, c) + spacing;
  }
}

void sqdSection(const std::string& title) {
  ImGui::Dummy(ImVec2(1, u(12)));
  ImFont* f = ui::kit::units::font(fonts().interSemiBold11);
  sqdCapsText(f, ImGui::GetCursorScreenPos(), tokens.textFaint, title);
  // The title submitted no item, so its line height is reserved here: at scale 1 an 11-pixel font
  // gives 13.2, rounded to 13, plus 8 units.
  ImGui::Dummy(ImVec2(1, std::round(ui::kit::fontPx(f) * 1.2f * ui::kit::scale) + u(8)));
}

void sqdDivider(float width) {
  ImGui::Dummy(ImVec2(1, u(4)));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + width, p.y), colour(tokens.line));
}

// Measures without painting, wrapping at the card width less 8 units. The line height is rounded
// before it is multiplied: a 12-pixel font at scale 1 gives 16.2, so 16, and three lines make 48.
float sqdLabelHeight(const std::string& raw, ImFont* font, float cardWidth) {
  font = ui::kit::units::font(font);
  const std::string s = shown(raw);
  if (s.empty()) return 0;
  const float wrap = cardWidth - u(8);
  const char* b = s.c_str();
  const char* e = b + s.size();
  int lines = 0;
  while (b < e) {
    const char* end = font->CalcWordWrapPositionA(1.0f, b, e, wrap);
    if (end <= b) end = b + 1;
    ++lines;
    b = end;
    while (b < e && *b == ' ') ++b;
  }
  return static_cast<float>(lines) * std::round(1.35f * ui::kit::fontPx(font) * ui::kit::scale);
}

void sqdPanelHeader(float width, int icon, const std::string& title, const std::string& subtitle) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + u(32), p.y + u(32)), colour(tokens.primary, 0.16f));
  ui::kit::drawIcon(icon, ImVec2(p.x + u(16), p.y + u(16)), u(16), tokens.primary, 1.0f);
  ImFont* tf = ui::kit::units::font(fonts().interSemiBold13);
  ImFont* sf = ui::kit::units::font(fonts().interRegular11);
  const float l1 = std::round(1.4f * ui::kit::fontPx(tf) * ui::kit::scale);
  const float l2 = std::round(1.4f * ui::kit::fontPx(sf) * ui::kit::scale);
  // Centres the two lines as one block on the 32-unit tile. At scale 1, fonts of 13 and 11 pixels
  // give 18 + 15 = 33, so the block starts half a pixel above it.
  const float top = p.y + (u(32) - l1 - l2) / 2;
  const float x = p.x + u(32 + 8);
  text(tf, ImVec2(x, top + (l1 - tf->FontSize) / 2), colour(tokens.text), shown(title));
  std::string sub = subtitle;
  // Shortened by whole characters so that the ellipsis never cuts a UTF-8 sequence.
  const float room = width - u(40);
  if (sqdTextWidth(sf, sub) > room) {
    // Each pass measures with the ellipsis included. For a final "é" (C3 A9) the first pop takes
    // A9 and the last test takes the lead byte C3. When nothing fits, only the ellipsis remains.
    while (!sub.empty() && sqdTextWidth(sf, sub + "\u2026") > room) {
      sub.pop_back();
      while (!sub.empty() && (static_cast<unsigned char>(sub.back()) & 0xC0) == 0x80) sub.pop_back();
      if (!sub.empty() && static_cast<unsigned char>(sub.back()) >= 0xC0) sub.pop_back();
    }
    sub += "\u2026";
  }
  text(sf, ImVec2(x, top + l1 + (l2 - sf->FontSize) / 2), colour(tokens.textFaint), sub);
  ImGui::Dummy(ImVec2(width, u(32 + 12)));
  const ImVec2 r = ImGui::GetCursorScreenPos();
  dl->AddLine(r, ImVec2(r.x + width, r.y), colour(tokens.line));
  ImGui::Dummy(ImVec2(width, u(4)));
}

}  // namespace tavonel::squeeze
