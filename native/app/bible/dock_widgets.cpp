/*
 * Draws small controls and text runs at absolute screen positions in the current ImGui window. The
 * text functions resolve a missing font through one fallback and share one measuring routine, so a
 * measured width matches what is later drawn. Each control places an invisible button for input,
 * then paints its look over the same rectangle through the window's draw list, and its return
 * value reports what happened in this frame. Nothing is stored here between frames: whether a
 * dropdown list is open is held by ImGui under the control's id, so ids must stay the same from
 * frame to frame. Calls belong between an ImGui window's begin and end.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/bible/dock.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/translation.h"
#include "app/ui/kit/units.h"

namespace tavonel {

namespace kit = ui::kit;
using kit::units::u;

namespace {

// Falls back in two steps, to the 13 px regular face and then to ImGui's current font, so callers
// may pass null and still read FontSize from the result.
ImFont* orDefault(ImFont* f) { return f ? f : (kit::fonts().interRegular13 ? kit::fonts().interRegular13 : ImGui::GetFont()); }

}  // namespace

void drawFontText(ImFont* font, ImVec2 p, uint32_t rgb, const std::string& text, float alpha) {
  ImFont* f = orDefault(font);
  ImGui::GetWindowDrawList()->AddText(f, f->FontSize, p, kit::colour(rgb, alpha), text.c_str(),
                                      text.c_str() + text.size());
}

// Measures at the font's own size with no wrap or width limit, which is also the size drawFontText
// draws at.
float measureFontText(ImFont* font, const std::string& text) {
  ImFont* f = orDefault(font);
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size()).x;
}

// Shortens from the end, one character at a time, until the rest plus an ellipsis fits. The
// ellipsis alone is the last candidate, and an empty string comes back when even that is too wide.
std::string fitText(ImFont* font, const std::string& text, float maxWidth) {
  if (measureFontText(font, text) <= maxWidth) return text;
  std::string copy = text;
  while (!copy.empty()) {
    // Continuation bytes of UTF-8 have the form 10xxxxxx, so the cut steps back to the character's
    // first byte. For the bytes 5A 6F C3 AB it moves from index 3 to 2 and leaves the two ASCII
    // letters, never half a character.
    size_t cut = copy.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(copy[cut]) & 0xC0) == 0x80) --cut;
    copy.erase(cut);
    const std::string candidate = copy + "\u2026";
    if (measureFontText(font, candidate) <= maxWidth) return candidate;
  }
  return {};
}

// Lays the text out character by character because AddText has no letter spacing. With draw false
// it only measures, so a caller can size a background first. The returned width includes the gap
// after the last character.
float drawSpacedCaps(ImFont* font, ImVec2 p, uint32_t rgb, const std::string& text, bool draw) {
  ImFont* f = orDefault(font);
  const std::string caps = ui::toUpperUtf8(ui::tr(text));
  const float spacing = 0.06f * kit::fontPx(f);
  float x = p.x;
  for (size_t i = 0; i < caps.size();) {
    // At least one byte is taken so the loop moves on, and no more than remain, so a character cut
    // short at the end of the string is not read past.
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(1, ui::utf8CharLength(caps.c_str() + i))),
                                      caps.size() - i);
    const std::string ch = caps.substr(i, n);
    if (draw) drawFontText(f, ImVec2(x, p.y), rgb, ch, 1.0f);
    x += measureFontText(f, ch) + spacing;
    i += n;
  }
  return x - p.x;
}

namespace {

// The end of the first line of `text` from `start` at the font's word-wrap position (one character
// at least).
const char* lineEnd(ImFont* f, const char* start, const char* end, float width) {
  // Scale 1.0 means the wrap is computed at the font's native size, so width has to be in the same
  // pixels the text is drawn in.
  const char* e = f->CalcWordWrapPositionA(1.0f, start, end, width);
  // When not even one character fits, one is taken anyway. Without this the callers' loops would
  // never advance.
  if (e <= start) e = start + std::max(1, ui::utf8CharLength(start));
  return std::min(e, end);
}

}  // namespace

// Breaks lines exactly as drawWrappedText does, so the count times the line height is the height
// that function needs. Empty text counts as 0 lines. Keep the two loops in step.
int wrappedLineCount(ImFont* font, const std::string& text, float width) {
  ImFont* f = orDefault(font);
  const char* s = text.c_str();
  const char* end = s + text.size();
  int lines = 0;
  while (s < end) {
    s = lineEnd(f, s, end, width);
    ++lines;
    while (s < end && *s == ' ') ++s;
  }
  return lines;
}

void drawWrappedText(ImVec2 p, float width, const std::string& text, uint32_t rgb, float lh, ImFont* font) {
  ImFont* f = orDefault(font);
  const char* s = text.c_str();
  const char* end = s + text.size();
  // Centres the glyphs within the line height: with lh 20 and a 14 px font the first line starts 3
  // px below p.y.
  float y = p.y + (lh - f->FontSize) / 2;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  while (s < end) {
    const char* e = lineEnd(f, s, end, width);
    dl->AddText(f, f->FontSize, ImVec2(p.x, y), kit::colour(rgb), s, e);
    s = e;
    while (s < end && *s == ' ') ++s;
    y += lh;
  }
}

// Returns the full pill width so the caller can place what follows. The text starts at u(19),
// after the dot, and the remaining u(8) of the added u(27) is the right margin.
float statusPill(ImVec2 p, const std::string& text, uint32_t rgb, bool pulse) {
  ImFont* f = kit::fonts().interSemiBold11;
  // A measuring pass, because the background must be painted before the text that lies on it.
  const float w = drawSpacedCaps(f, p, rgb, text, false);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + w + u(27), p.y + u(20)), kit::colour(rgb, 0.16f));
  float a = 1.0f;
  // A cosine with a period of 1.6 seconds: alpha is 1.0 at time 0, falls to 0.35 at 0.8 and is
  // back at 1.0 at 1.6.
  if (pulse) a = 0.35f + 0.65f * (0.5f + 0.5f * std::cos(2.0f * 3.14159f * static_cast<float>(ImGui::GetTime()) / 1.6f));
  dl->AddCircleFilled(ImVec2(p.x + u(11), p.y + u(10)), u(3), kit::colour(rgb, a));
  drawSpacedCaps(f, ImVec2(p.x + u(19), p.y + (u(20) - orDefault(f)->FontSize) / 2), rgb, text, true);
  return w + u(27);
}

// fillRgb is 64 bits wide so that a negative value can mean "no resting fill" while 0, black,
// stays a usable colour. A disabled button reports no click and shows neither hover fill nor
// tooltip.
bool dockIconButton(const char* id, ImVec2 p, int icon, const char* tooltip, uint32_t iconRgb, int64_t fillRgb,
                    bool disabled) {
  ImGui::SetCursorScreenPos(p);
  ImGui::BeginDisabled(disabled);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(u(32), u(32))) && !disabled;
  const bool hovered = ImGui::IsItemHovered() && !disabled;
  ImGui::EndDisabled();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + u(32), p.y + u(32));
  if (hovered) dl->AddRectFilled(p, q, fillRgb < 0 ? kit::colour(0xffffff, 0.06f) : kit::colour(kit::tokens.raise));
  else if (fillRgb >= 0) dl->AddRectFilled(p, q, kit::colour(static_cast<uint32_t>(fillRgb)));
  kit::drawIcon(icon, ImVec2(p.x + u(16), p.y + u(16)), u(14), hovered ? kit::tokens.text : iconRgb,
                disabled ? 0.35f : 1.0f);
  if (hovered && tooltip) ImGui::SetTooltip("%s", ui::tr(tooltip).c_str());
  return clicked;
}

// Returns -1 for the previous arrow, 1 for the next and 0 for neither. The arrows take u(28) at
// each end, and the space between is left for the caller to draw in.
int dockStepper(const char* id, ImVec2 p, ImVec2 size, bool prevDisabled, bool nextDisabled, const char* prevTip,
                const char* nextTip) {
  // Scopes the fixed "##prev" and "##next" ids, which would otherwise collide between two steppers
  // in one window.
  ImGui::PushID(id);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), kit::colour(kit::tokens.bg2));
  dl->AddRect(p, ImVec2(p.x + size.x, p.y + size.y), kit::colour(kit::tokens.line), 0, 0, u(1));
  int result = 0;
  auto arrow = [&](const char* bid, float x, bool disabled, int icon, const char* tip) {
    ImGui::SetCursorScreenPos(ImVec2(x, p.y));
    ImGui::BeginDisabled(disabled);
    const bool pressed = ImGui::InvisibleButton(bid, ImVec2(u(28), size.y)) && !disabled;
    const bool hovered = ImGui::IsItemHovered() && !disabled;
    ImGui::EndDisabled();
    if (hovered) {
      dl->AddRectFilled(ImVec2(x, p.y), ImVec2(x + u(28), p.y + size.y), kit::colour(0xffffff, 0.06f));
      if (tip) ImGui::SetTooltip("%s", ui::tr(tip).c_str());
    }
    kit::drawIcon(icon, ImVec2(x + u(14), p.y + size.y / 2), u(12), hovered ? kit::tokens.text : kit::tokens.textDim,
                  disabled ? 0.35f : 1.0f);
    return pressed;
  };
  const bool prev = arrow("##prev", p.x, prevDisabled, 76, prevTip);
  const bool next = arrow("##next", p.x + size.x - u(28), nextDisabled, 77, nextTip);
  if (next) result = 1;
  else if (prev) result = -1;
  ImGui::PopID();
  return result;
}

bool dockOutlineButton(const char* id, ImVec2 p, ImVec2 size, const std::string& label, int icon, bool iconFirst,
                       const char* tooltip, ImFont* font) {
  ImGui::SetCursorScreenPos(p);
  const bool pressed = ImGui::InvisibleButton(id, size);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  dl->AddRectFilled(p, q, kit::colour(hovered ? kit::tokens.raise : kit::tokens.panel2));
  dl->AddRect(p, q, kit::colour(kit::tokens.line), 0, 0, u(1));
  ImFont* f = orDefault(font);
  const std::string text = ui::tr(label);
  const float lw = measureFontText(f, text);
  // Icon, gap and label are centred as one block: if they add up to 60 px in a button 100 px wide,
  // the block starts 20 px in.
  const float cw = u(12) + u(5) + lw;
  float x = p.x + (size.x - cw) / 2;
  const float cy = p.y + size.y / 2;
  if (iconFirst) {
    kit::drawIcon(icon, ImVec2(x + u(6), cy), u(12), kit::tokens.text);
    drawFontText(f, ImVec2(x + u(17), cy - f->FontSize / 2), kit::tokens.text, text);
  } else {
    drawFontText(f, ImVec2(x, cy - f->FontSize / 2), kit::tokens.text, text);
    kit::drawIcon(icon, ImVec2(x + lw + u(5) + u(6), cy), u(12), kit::tokens.text);
  }
  if (hovered && tooltip) ImGui::SetTooltip("%s", ui::tr(tooltip).c_str());
  return pressed;
}

// Returns the index in options of the row picked in this frame, or -1. An option starting with '#'
// is a heading that can't be picked, yet it keeps its index: with {"#Recent", "KJV"} picking the
// second row returns 1.
int dockDropdown(const char* id, ImVec2 p, ImVec2 size, const std::string& text,
                 const std::vector<std::string>& options, int selected, bool framed, bool disabled, ImFont* font,
                 const char* tooltip) {
  ImGui::PushID(id);
  ImGui::SetCursorScreenPos(p);
  ImGui::BeginDisabled(disabled);
  // ImGui asserts on a zero-sized invisible button, so both sides are kept at 1 px or more.
  const bool clicked = ImGui::InvisibleButton("##box", ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y))) && !disabled;
  const bool hovered = ImGui::IsItemHovered() && !disabled;
  ImGui::EndDisabled();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  if (framed) {
    dl->AddRectFilled(p, q, kit::colour(kit::tokens.bg2));
    dl->AddRect(p, q, kit::colour(hovered ? kit::tokens.line2 : kit::tokens.line), 0, 0, u(1));
  } else if (hovered) {
    dl->AddRectFilled(p, q, kit::colour(0xffffff, 0.06f));
  }
  ImFont* f = font ? font : orDefault(kit::fonts().interRegular13);
  dl->PushClipRect(p, ImVec2(q.x - u(26) + u(4), q.y), true);
  drawFontText(f, ImVec2(p.x + u(10), p.y + (size.y - f->FontSize) / 2), disabled ? kit::tokens.textFaint : kit::tokens.text,
               fitText(f, text, size.x - u(10) - u(26)));
  dl->PopClipRect();
  const ImVec2 c(q.x - u(15), p.y + size.y / 2);
  const ImVec2 pts[3] = {ImVec2(c.x - u(5), c.y - u(2.5f)), ImVec2(c.x, c.y + u(2.5f)), ImVec2(c.x + u(5), c.y - u(2.5f))};
  dl->AddPolyline(pts, 3, kit::colour(kit::tokens.textDim), 0, u(1.5f));
  if (hovered && tooltip) ImGui::SetTooltip("%s", ui::tr(tooltip).c_str());
  // Opening comes before the IsPopupOpen test, so the list is laid out in the same frame as the
  // click. Both calls and beginDropdown must run under the same pushed id, or they would name
  // different popups.
  if (clicked) ImGui::OpenPopup("##list");
  int result = -1;
  const int rows = static_cast<int>(options.size());
  if (ImGui::IsPopupOpen("##list")) {
    kit::placeDropdown(p, q, rows);
    std::vector<std::string> texts;
    for (const std::string& o : options)
      if (o.empty() || o[0] != '#') texts.push_back(o);
    // The list is never narrower than the field, and grows with its texts up to u(360). If that
    // cap is 360 px, a 200 px field whose texts need 500 gets 360, while a 400 px field keeps 400.
    const float width = std::max(size.x, std::min(std::max(size.x, u(360)), kit::dropdownWidth(texts, size.x)));
    if (kit::beginDropdown("##list", width, rows)) {
      for (int i = 0; i < rows; ++i) {
        const std::string& o = options[static_cast<size_t>(i)];
        if (!o.empty() && o[0] == '#') {
          kit::dropdownHeader(o.c_str() + 1);
          continue;
        }
        // The row number keeps two options with the same text apart.
        ImGui::PushID(i);
        if (kit::dropdownItem(o.c_str(), i == selected, true)) result = i;
        ImGui::PopID();
      }
      kit::endDropdown();
    }
  }
  ImGui::PopID();
  return result;
}

}  // namespace tavonel
