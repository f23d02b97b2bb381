/*
 * Draws text and simple widgets onto the current ImGui window's draw list at positions worked out
 * by hand. The text blocks translate the whole string once, cut lines out of that copy by pointer
 * and step down by a rounded line height. Draw list calls move no cursor, so the blocks reserve
 * their area afterwards with a Dummy, while the button gets its area and click from an invisible
 * item.
 */
#include "app/pages/page_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

#include "app/shell/fonts.h"
#include "app/ui/kit/text.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/translation.h"

namespace tavonel::ui {

namespace {

// A translation held for the scope, so the drawing below it does not translate the pieces again.
struct Held {
  std::string text;
  explicit Held(const std::string& source) : text(trHold(source)) {}
  ~Held() { trDone(); }
  // A copy would call trDone a second time for a single trHold, so copying is ruled out.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

float alpha() { return ImGui::GetStyle().Alpha; }

}  // namespace

// Rounding keeps the step between lines at whole pixels: 13 px at a factor of 1.5 is 19.5 and
// becomes 20.
float lineHeight(const ImFont* font, float factor) { return std::round(kit::fontPx(font) * factor); }

void drawTextLines(ImFont* font, const std::string& text, uint32_t rgb, float factor, float wrapWidth) {
  const Held held(text);
  const std::string& t = held.text;
  const float px = kit::fontPx(font);
  const float h = lineHeight(font, factor);
  const ImVec2 P = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 col = kit::colour(rgb, alpha());
  const char* begin = t.c_str();
  const char* end = begin + t.size();
  if (wrapWidth <= 0) {
    dl->AddText(font, px, ImVec2(P.x, P.y + (h - px) / 2), col, begin, end);
    const float w = font->CalcTextSizeA(px, FLT_MAX, 0, begin, end).x;
    ImGui::Dummy(ImVec2(w, h));
    return;
  }
  const float measured = font->CalcTextSizeA(px, FLT_MAX, wrapWidth, begin, end).y;
  // The measured height is a multiple of px, so 39 px of 13 px text means 3 lines; rounding
  // absorbs float error. The count caps the loop below.
  const int k = std::max(1, static_cast<int>(std::lround(measured / px)));
  int drawn = 0;
  const char* s = begin;
  while (drawn < k && s < end) {
    // A line ends at a line break as the measure counts it; this ImGui's wrap routine walks over breaks.
    const char* nl = s;
    while (nl < end && *nl != '\n') ++nl;
    const char* lineEnd = font->CalcWordWrapPositionA(1.0f, s, nl, wrapWidth);
    if (lineEnd == s) ++lineEnd;  // a word wider than the line (or an empty line) still moves on
    dl->AddText(font, px, ImVec2(P.x, P.y + drawn * h + (h - px) / 2), col, s, lineEnd);
    ++drawn;
    // An empty line has already stepped over its own break, so only a line that stopped at nl
    // consumes one below: "a\n\nb" gives a, an empty line and b.
    const bool atBreak = lineEnd == nl;
    s = lineEnd;
    while (s < end && *s == ' ') ++s;
    if (atBreak && s < end && *s == '\n') ++s;
  }
  ImGui::Dummy(ImVec2(wrapWidth, std::max(drawn, 1) * h));
}

// One loop serves drawing and measuring, so the two heights cannot drift apart: three lines with h
// = 20 return 60, and empty text returns 0. Unlike drawTextLines it drops blank lines between
// texts, so "a\n\nb" takes two lines.
float drawParagraph(ImFont* font, const std::string& text, uint32_t rgb, float wrapWidth, float factor, bool draw) {
  const Held held(text);
  const std::string& t = held.text;
  const float px = kit::fontPx(font);
  const float h = lineHeight(font, factor);
  const ImVec2 P = ImGui::GetCursorScreenPos();
  ImDrawList* dl = draw ? ImGui::GetWindowDrawList() : nullptr;
  const ImU32 col = kit::colour(rgb);
  const char* s = t.c_str();
  const char* end = s + t.size();
  float y = 0;
  while (s < end) {
    // A line ends at a line break too; this ImGui's wrap routine walks over breaks.
    const char* nl = s;
    while (nl < end && *nl != '\n' && *nl != '\r') ++nl;
    const char* lineEnd = font->CalcWordWrapPositionA(1.0f, s, nl, wrapWidth);
    if (lineEnd == s) ++lineEnd;
    if (dl) dl->AddText(font, px, ImVec2(P.x, P.y + y + (h - px) / 2), col, s, lineEnd);
    y += h;
    s = lineEnd;
    while (s < end && (*s == ' ' || *s == '\n' || *s == '\r')) ++s;
  }
  if (draw) {
    ImGui::SetCursorScreenPos(P);
    ImGui::Dummy(ImVec2(wrapWidth, y));
  }
  return y;
}

void letterSpacedCaps(ImVec2 position, const std::string& text, uint32_t rgb, ImFont* font, float spacing) {
  if (!font) font = kit::fonts().interSemiBold11;
  const Held held(text);
  // Upper-casing follows the translation, so the lookup gets the text as the caller wrote it.
  const std::string caps = toUpperUtf8(held.text);
  const float px = kit::fontPx(font);
  kit::spacedText(ImGui::GetWindowDrawList(), font, px, position, kit::colour(rgb), caps, px * spacing);
}

// Returns the full dash count even when it exceeds capacity or out is null, so a caller can count
// first. Length 8 with dash 3 gives [0, 3) and [6, 8), the last one cut at the end. A dash of 0
// would never advance the loop, hence the early return.
int dashesAlong(float length, float dash, Dash* out, int capacity) {
  int n = 0;
  if (length <= 0 || dash <= 0) return 0;
  for (float s = 0; s < length; s += 2 * dash) {
    if (n < capacity && out) out[n] = Dash{s, std::min(s + dash, length)};
    ++n;
  }
  return n;
}

void dashedRect(ImVec2 min, ImVec2 max, uint32_t rgb, float thickness) {
  const float t = thickness;
  const float L = std::max(3 * t, 3.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 col = kit::colour(rgb);
  auto line = [&](ImVec2 a, ImVec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    // D can be 0 for an empty side; dashesAlong then returns 0, so the divisions by D are never
    // reached.
    const float D = std::sqrt(dx * dx + dy * dy);
    Dash dashes[512];
    const int n = std::min(dashesAlong(D, L, dashes, 512), 512);
    for (int i = 0; i < n; ++i) {
      const float s = dashes[i].from, e = dashes[i].to;
      dl->AddLine(ImVec2(a.x + dx * s / D, a.y + dy * s / D), ImVec2(a.x + dx * e / D, a.y + dy * e / D), col, t);
    }
  };
  // A stroke spreads half its thickness to either side of its path, so each side is moved in by t
  // / 2.
  line(ImVec2(min.x, min.y + t / 2), ImVec2(max.x, min.y + t / 2));
  line(ImVec2(min.x, max.y - t / 2), ImVec2(max.x, max.y - t / 2));
  line(ImVec2(min.x + t / 2, min.y), ImVec2(min.x + t / 2, max.y));
  line(ImVec2(max.x - t / 2, min.y), ImVec2(max.x - t / 2, max.y));
}

bool wizardButton(const char* id, const std::string& label, bool primary, bool enabled, ImVec2 position,
                  float width) {
  const float s = kit::scale;
  ImGui::SetCursorScreenPos(position);
  // The item is submitted even when disabled, so it still takes up its area; enabled only filters
  // the click and the hover.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(width, 36 * s));
  const bool pressed = clicked && enabled;
  const bool hot = enabled && ImGui::IsItemHovered();
  const float a = enabled ? 1.0f : 0.45f;
  // These describe the last submitted item, so they must be read before another one is added.
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const kit::Tokens& k = kit::tokens;
  if (primary) {
    dl->AddRectFilled(lo, hi, kit::colour(hot ? k.primaryHover : k.primary, a));
  } else {
    dl->AddRectFilled(lo, hi, kit::colour(hot ? k.raise : k.panel2, a));
    dl->AddRect(lo, hi, kit::colour(k.line, a));
  }
  ImFont* font = kit::fonts().interMedium13;
  const float px = kit::fontPx(font);
  const std::string shown = tr(label);
  const ImVec2 size = font->CalcTextSizeA(px, FLT_MAX, 0, shown.c_str());
  dl->AddText(font, px, ImVec2(lo.x + (width - size.x) / 2, lo.y + (hi.y - lo.y - size.y) / 2),
              kit::colour(primary ? 0xffffff : k.text, a), shown.c_str());
  return pressed;
}

}  // namespace tavonel::ui
