/*
 * Draws the mixer strip and its parts straight into the current ImGui window's draw list, so calls
 * belong between that window's Begin and End. mixerStrip is the whole: it trims the name, then
 * places knob, meters, fader and buttons from top to bottom with the smaller helpers. The caller
 * owns the value and the flags; they are changed in place and the return value tells that it
 * happened. Between frames only the start of a knob drag is kept, in ImGui's window storage.
 * Spaced text is measured and drawn character by character, and both must use the same step.
 */
#include "app/services/mixer_strips/mixer_strips.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::mixer_strips {

namespace kit = ui::kit;
using ui::tr;

namespace {

using kit::tokens;
namespace units = kit::units;
using kit::units::u;
using kit::units::fontSize;

ImDrawList* dl() { return ImGui::GetWindowDrawList(); }

// Takes the byte count from the lead byte's high bits: 0xC3 gives 2, 0xE2 gives 3. A stray
// continuation byte counts as 1, so the loops that step by this result move forward on malformed
// text too.
size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xe) return 3;
  if ((lead >> 3) == 0x1e) return 4;
  return 1;
}

void textAtSize(ImFont* f, float size, ImVec2 pos, uint32_t rgb, const std::string& s) {
  dl()->AddText(units::font(f), size, pos, kit::colour(rgb), s.data(), s.data() + s.size());
}

// Places each character on its own, advancing by its measured width plus 6% of the size. At size
// 10 a character 5 wide moves x by 5.6. Kerning between neighbours plays no part, since each is
// measured alone.
void trackedTextColour(const std::string& text, ImFont* font, float size, ImVec2 pos, uint32_t rgb) {
  float x = pos.x;
  for (size_t i = 0; i < text.size();) {
    // A sequence cut off at the end of the string is shortened to the bytes that are left, so i
    // stops exactly at the end.
    const size_t n = std::min(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
    const std::string ch = text.substr(i, n);
    textAtSize(font, size, ImVec2(x, pos.y), rgb, ch);
    x += units::measure(font, size, ch).x + 0.06f * size;
    i += n;
  }
}

}  // namespace

// Must keep the same step as trackedTextColour, or centred labels shift. The gap after the last
// character is counted too, so the result is 0.06 * size wider than the ink; empty text gives 0.
float trackedTextWidth(const std::string& text, ImFont* font, float size) {
  float w = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = std::min(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
    w += units::measure(font, size, text.substr(i, n)).x + 0.06f * size;
    i += n;
  }
  return w;
}

void drawTrackedText(const std::string& text, ImFont* font, float size, ImVec2 pos, uint32_t rgb) {
  trackedTextColour(text, font, size, pos, rgb);
}

// Returns the text untouched when it fits, otherwise the longest beginning that fits together with
// "...". Widths are taken at the font's own FontSize, not at the size the caller later draws with.
std::string fitText(ImFont* font, const std::string& text, float maxWidth) {
  ImFont* f = units::font(font);
  auto width = [&](const std::string& s) { return units::measure(f, f->FontSize, s).x; };
  if (width(text) <= maxWidth) return text;
  // The first try keeps the whole text plus the dots, then one byte goes per round.
  for (size_t n = text.size();; --n) {
    // Never cut a character in half.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
    const std::string t = text.substr(0, n) + "...";
    // Below two bytes the result is returned even if it is wider than maxWidth. This also ends the
    // loop before n, which is unsigned, could wrap below zero.
    if (n < 2 || width(t) <= maxWidth) return t;
  }
}

// The scale is logarithmic and runs against pos: 0 gives 0.7 * 142.857 = "100", 0.5 gives "8.4"
// and 1 gives "0.7". Values under 10 keep one decimal, the others are rounded to whole numbers.
std::string knobReadout(float pos) {
  const double d = 0.7 * std::pow(142.85715, 1.0 - static_cast<double>(pos));
  char buf[32];
  if (d < 10) std::snprintf(buf, sizeof buf, "%.1f", d);
  else std::snprintf(buf, sizeof buf, "%d", static_cast<int>(std::lround(d)));
  return buf;
}

// Maps a linear peak to decibels, with -60 dB at the bottom and 0 dB at the top. A peak of 0.5 is
// about -6 dB, so (−6 + 60) / 60 lights 0.9 of the height. A width of zero or less selects 6
// units.
void drawLevelMeter(ImVec2 p, float h, float peak, float w) {
  if (w <= 0) w = u(6);
  ImDrawList* d = dl();
  d->AddRectFilled(p, ImVec2(p.x + w, p.y + h), kit::colour(tokens.bg2));
  // Written as a negated comparison so that a NaN peak leaves the meter dark as well; the
  // logarithm below needs a positive number.
  if (!(peak > 0.0001f)) return;
  const float f = std::clamp((20 * std::log10(peak) + 60) / 60, 0.0f, 1.0f);
  const float bottom = p.y + h, lit = f * h;
  struct Band {
    float from, to;
    uint32_t lo, hi;
  };
  const Band bands[] = {{0, 0.70f, 0x30a46c, 0x30a46c},
                        {0.70f, 0.82f, 0x30a46c, 0xe5b53a},
                        {0.82f, 0.92f, 0xe5b53a, 0xe5484d},
                        {0.92f, 1, 0xe5484d, 0xe5484d}};
  for (const Band& b : bands) {
    const float lo = b.from * h;
    // The bands rise from the bottom, so the first one that starts at or above the lit height ends
    // the work. With h = 100 and 90 lit, three bands are drawn and the one from 92 is not.
    if (lit <= lo) break;
    const float hi = std::min(lit, b.to * h);
    // A band cut short by the lit top still runs its whole colour range over what is drawn.
    d->AddRectFilledMultiColor(ImVec2(p.x, bottom - hi), ImVec2(p.x + w, bottom - lo), kit::colour(b.hi),
                               kit::colour(b.hi), kit::colour(b.lo), kit::colour(b.lo));
  }
}

// Paints from back to front: shadow, two rims, the body, its highlight, the spokes, the lower
// shading and last the pointer. An angle of 0 points straight up and positive angles turn
// clockwise, because y grows downwards on screen.
void drawKnob(ImVec2 c, float angle, float r) {
  ImDrawList* d = dl();
  d->AddCircleFilled(ImVec2(c.x, c.y + u(4)), r + u(4), kit::colour(0x000000, 0.6f), 48);
  d->AddCircleFilled(c, r + u(4), kit::colour(0x2e2e2e), 48);
  d->AddCircleFilled(c, r + u(2), kit::colour(0x0a0a0a), 48);
  d->AddCircleFilled(c, r, kit::colour(0x6c6c6c), 48);
  const ImVec2 h(c.x - 0.24f * r, c.y - 0.4f * r);
  const uint32_t stops[4] = {0x6c6c6c, 0xaaaaaa, 0xe8e8e8, 0xffffff};
  d->PushClipRect(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), true);
  // The highlight is 24 discs around a point up and to the left, shrinking from 1.45 r to 0.12 r
  // while the grey goes to white. Larger ones come first, or they would cover the smaller.
  for (int i = 0; i < 24; ++i) {
    const float t = static_cast<float>(i) / 23;
    const float rr = (1.45f - 1.33f * t) * r;
    // At t = 1 the product is 3, which would read past the last stop; the limit keeps segment 2
    // with a mix of 1, which is white.
    const int seg = std::min(static_cast<int>(std::floor(3 * t)), 2);
    const uint32_t col = kit::mixColour(stops[seg], stops[seg + 1], 3 * t - static_cast<float>(seg));
    const ImU32 packed = kit::colour(col);
    for (int k = 0; k < 40; ++k) {
      auto at = [&](int j) {
        const float a = static_cast<float>(j) / 40 * 2 * static_cast<float>(M_PI);
        ImVec2 q(h.x + std::cos(a) * rr, h.y + std::sin(a) * rr);
        const float dx = q.x - c.x, dy = q.y - c.y, len = std::sqrt(dx * dx + dy * dy);
        // Points beyond the rim are pulled back onto it. The clip rectangle is only a square and
        // would let the discs show in the corners.
        if (len > r) q = ImVec2(c.x + dx / len * r, c.y + dy / len * r);
        return q;
      };
      d->AddTriangleFilled(h, at(k), at(k + 1), packed);
    }
  }
  d->PopClipRect();
  for (int i = 0; i < 40; ++i) {
    const float a = static_cast<float>(i) / 40 * 2 * static_cast<float>(M_PI);
    d->AddLine(ImVec2(c.x + std::cos(a) * 0.66f * r, c.y + std::sin(a) * 0.66f * r),
               ImVec2(c.x + std::cos(a) * 0.98f * r, c.y + std::sin(a) * 0.98f * r), kit::colour(0x000000, 0.09f),
               u(1.2f));
  }
  d->PathArcTo(c, r - u(1.5f), 27 * static_cast<float>(M_PI) / 180, 153 * static_cast<float>(M_PI) / 180, 24);
  d->PathStroke(kit::colour(0x000000, 0.3f), 0, u(3));
  // ImGui's zero angle points right, hence the 90 degrees taken off.
  const float a = (angle - 90) * static_cast<float>(M_PI) / 180;
  d->AddLine(ImVec2(c.x + std::cos(a) * r * 3 / 21, c.y + std::sin(a) * r * 3 / 21),
             ImVec2(c.x + std::cos(a) * r * 17 / 21, c.y + std::sin(a) * r * 17 / 21), kit::colour(0x1e1e1e), u(3));
}

// p is the top left corner of a cap 30 by 40 units. The shadow goes in first and reaches 8 units
// below it; the three colour bands meet in equal colours, so no seam shows.
void drawFaderCap(ImVec2 p) {
  ImDrawList* d = dl();
  const float w = u(30), h = u(40);
  d->AddRectFilled(ImVec2(p.x, p.y + u(5)), ImVec2(p.x + w, p.y + u(48)), kit::colour(0x000000, 0.55f));
  auto band = [&](float a, float b, uint32_t l, uint32_t r) {
    d->AddRectFilledMultiColor(ImVec2(p.x + a * w, p.y), ImVec2(p.x + b * w, p.y + h), kit::colour(l), kit::colour(r),
                               kit::colour(r), kit::colour(l));
  };
  band(0, 0.45f, 0x8d8d8d, 0xf2f2f2);
  band(0.45f, 0.6f, 0xf2f2f2, 0xcfcfcf);
  band(0.6f, 1, 0xcfcfcf, 0x7e7e7e);
  for (float y = p.y; y <= p.y + h; y += u(5))
    d->AddLine(ImVec2(p.x, y), ImVec2(p.x + w, y), kit::colour(0x000000, 0.18f), 1);
  d->AddLine(ImVec2(p.x, p.y + u(0.5f)), ImVec2(p.x + w, p.y + u(0.5f)), kit::colour(0xffffff), 1);
  const float mid = p.y + h / 2;
  d->AddRectFilled(ImVec2(p.x, mid - u(1)), ImVec2(p.x + w, mid + u(1)), kit::colour(0x222222));
  d->AddRect(ImVec2(p.x - 1, p.y - 1), ImVec2(p.x + w + 1, p.y + h + 1), kit::colour(0x000000), 0, 0, 1);
}

// Draws over an invisible button and returns true in the frame of the click. Styles 0 and 1 differ
// only in the resting text colour, 2 is filled with the pgm colour, 3 is tinted with the primary
// colour, and other numbers give a dashed outline without a fill.
bool stripButton(const char* id, const std::string& text, float width, int style) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // ImGui does not accept an item of zero width, so the click area is at least one pixel wide.
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), u(24)));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 q(p.x + width, p.y + u(24));
  ImDrawList* d = dl();
  uint32_t textColour = tokens.textDim;
  switch (style) {
    case 0:
    case 1:
      d->AddRectFilled(p, q, kit::colour(hovered ? 0x35414f : tokens.raise));
      textColour = style == 1 || hovered ? tokens.text : tokens.textDim;
      break;
    case 2:
      d->AddRectFilled(p, q, kit::colour(tokens.pgm));
      textColour = 0xffffff;
      break;
    case 3:
      d->AddRectFilled(p, q, kit::colour(tokens.raise));
      d->AddRectFilled(p, q, kit::colour(tokens.primary, 0.18f));
      textColour = tokens.primary;
      break;
    default:
      for (float x = p.x; x < q.x; x += u(6)) {
        // Dashes are 3 units long with 3 units between them; the last is cut at the right edge.
        const float e = std::min(x + u(3), q.x);
        d->AddLine(ImVec2(x, p.y + 0.5f), ImVec2(e, p.y + 0.5f), kit::colour(tokens.line), 1);
        d->AddLine(ImVec2(x, q.y - 0.5f), ImVec2(e, q.y - 0.5f), kit::colour(tokens.line), 1);
      }
      textColour = tokens.textDim;
  }
  ImFont* f = kit::fonts().interSemiBold9;
  const float size = fontSize(f) * 10 / 9;
  const float tw = trackedTextWidth(text, f, size);
  trackedTextColour(text, f, size, ImVec2(std::floor(p.x + (width - tw) / 2), std::floor(p.y + (u(24) - size) / 2)),
                    textColour);
  return pressed;
}

// The 24 units are the 12 on each side that engravedButton leaves around its text, so a row can be
// laid out before it is drawn.
float engravedButtonWidth(const std::string& text) {
  ImFont* f = kit::fonts().interSemiBold9;
  return u(24) + trackedTextWidth(text, f, fontSize(f) * 10 / 9);
}

bool engravedButton(const char* id, const std::string& text, const char* tooltip) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = engravedButtonWidth(text), h = u(28);
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* d = dl();
  d->AddRectFilled(ImVec2(p.x, p.y + u(2)), ImVec2(p.x + w, p.y + u(31)), kit::colour(0x000000, 0.4f));
  d->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + h), kit::colour(0x3a404a), kit::colour(0x3a404a),
                             kit::colour(0x1e2228), kit::colour(0x1e2228));
  d->AddLine(ImVec2(p.x + 1, p.y + 1), ImVec2(p.x + w - 1, p.y + 1), kit::colour(0xffffff, 0.1f), 1);
  d->AddRect(p, ImVec2(p.x + w, p.y + h), kit::colour(0x0a0a0a));
  ImFont* f = kit::fonts().interSemiBold9;
  const float size = fontSize(f) * 10 / 9;
  trackedTextColour(text, f, size, ImVec2(p.x + u(12), std::floor(p.y + (h - size) / 2)), hovered ? 0xffffff : 0xc8ccd2);
  // The tooltip is passed through tr here, so callers hand over the untranslated text, or null for
  // none.
  if (hovered && tooltip) ImGui::SetTooltip("%s", tr(tooltip).c_str());
  return pressed;
}

// value and muted must point to something; followsVideo may be null. Returns true when one of the
// three was changed, while the FX and PLG buttons only call their callbacks. Every path must reach
// PopID, as the fixed "##" ids below are told apart between strips by the pushed id alone.
bool mixerStrip(const char* id, const std::string& name, float* value, bool* muted, bool* followsVideo, bool onProgram,
                float peakLeft, float peakRight, ImVec2 topLeft, float height, const StripInfo& info) {
  ImGui::PushID(id);
  bool changed = false;
  ImDrawList* d = dl();
  const float x0 = topLeft.x, y0 = topLeft.y, W = u(kMixerStripWidth), H = height;
  d->AddRectFilled(topLeft, ImVec2(x0 + W, y0 + H), kit::colour(tokens.panel));
  if (info.stripKind == 1) d->AddRect(topLeft, ImVec2(x0 + W, y0 + H), kit::colour(tokens.line));
  const float R = info.stripKind == 2 ? u(24) : 0;
  // pos is the value turned over, 0 at the top of the fader. A value of 0.75 gives pos 0.25, knob
  // angle 67.5, readout "29" and fader text "15.00". An out-of-range value is shown at the limit
  // but not written back.
  float pos = std::clamp(1 - *value, 0.0f, 1.0f);

  // Name.
  ImFont* nameFont = kit::fonts().interSemiBold12;
  const float nameSize = fontSize(nameFont) * 11 / 12;
  const std::string shown = fitText(nameFont, name, W - u(16));
  const ImVec2 ns = units::measure(nameFont, nameSize, shown);
  // A nameColour of 0 means none was set, so it cannot ask for black; a problem then dims the
  // name.
  const uint32_t nameColour = info.nameColour ? info.nameColour : !info.problemText.empty() ? tokens.textFaint : tokens.text;
  textAtSize(nameFont, nameSize, ImVec2(std::floor(x0 + (W - ns.x) / 2), y0 + u(8)), nameColour, shown);
  if (!info.problemText.empty() && ImGui::IsMouseHoveringRect(ImVec2(x0, y0 + u(8)), ImVec2(x0 + W, y0 + u(8) + ns.y)))
    ImGui::SetTooltip("%s", info.problemText.c_str());
  float y = y0 + u(16) + std::round(kit::fontPx(nameFont) * 11 / 12 * 1.2f);

  if (info.stripKind == 2) {
    ImFont* f9 = kit::fonts().interSemiBold9;
    const float s9 = fontSize(f9) * 8.5f / 9;
    const std::string sub = fitText(f9, info.subLabel, W - u(8));
    const float sw = trackedTextWidth(sub, f9, s9);
    trackedTextColour(sub, f9, s9, ImVec2(std::floor(x0 + (W - sw) / 2), y), tokens.textDim);
    y += std::round(kit::fontPx(f9) * 8.5f / 9 * 1.2f) + u(8);
  }

  // Knob.
  ImGui::SetCursorScreenPos(ImVec2(x0 + (W - u(42)) / 2, y + u(9)));
  // Where the drag started, in the window's own storage under the strip's ids.
  ImGuiStorage* held = ImGui::GetStateStorage();
  // Both keys are made under the pushed id, so two strips in one window do not share a drag start.
  const ImGuiID fromPos = ImGui::GetID("##knobFrom"), fromY = ImGui::GetID("##knobFromY");
  ImGui::InvisibleButton("##knob", ImVec2(u(42), u(42)));
  if (ImGui::IsItemActivated()) {
    held->SetFloat(fromPos, pos);
    held->SetFloat(fromY, ImGui::GetIO().MousePos.y);
  }
  if (ImGui::IsItemActive()) {
    // Measured from where the drag began, not from the last frame: 140 units of travel cover the
    // whole range, and 70 units shift pos by half.
    const float p = std::clamp(held->GetFloat(fromPos) + (held->GetFloat(fromY) - ImGui::GetIO().MousePos.y) / u(140),
                               0.0f, 1.0f);
    if (std::fabs(p - pos) > 1e-6f) {  // float noise is no move
      pos = p;
      *value = 1 - p;
      changed = true;
    }
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Gain").c_str());
  // Knob and readout come before the fader is handled, so during a fader drag they follow one
  // frame later.
  drawKnob(ImVec2(x0 + W / 2, y + u(30)), (1 - pos) * 270 - 135, u(21));

  ImFont* f9 = kit::fonts().interSemiBold9;
  const float cap = fontSize(f9) * 8 / 9;
  const float C = x0 + (W - u(72)) / 2;
  textAtSize(f9, cap, ImVec2(C + u(6), y + u(48)), tokens.textFaint, "0.7");
  textAtSize(f9, cap, ImVec2(C + u(68) - units::measure(f9, cap, "100").x, y + u(48)), tokens.textFaint, "100");
  textAtSize(f9, cap, ImVec2(std::floor(C + (u(72) - units::measure(f9, cap, "ms").x) / 2), y + u(56)), tokens.textFaint, "ms");
  ImFont* monoBold = kit::fonts().monoSemiBold12;
  const float mb = fontSize(monoBold);
  const std::string readout = knobReadout(pos);
  textAtSize(monoBold, mb, ImVec2(std::floor(x0 + (W - units::measure(monoBold, mb, readout).x) / 2), y + u(86) - mb),
             tokens.text, readout);

  y += u(102);
  // The button row hangs from the bottom edge; stripKind 2 lifts it by R to fit a second row. F is
  // the height left for the fader panel.
  const float B = y0 + H - u(32) - R;
  const float F = B - u(8) - y;
  const float X = x0 + (W - u(94)) / 2 + u(10);
  d->AddRectFilled(ImVec2(X, y), ImVec2(X + u(74), y + F), kit::colour(tokens.bg));
  // Meters, scale labels and groove share one span, from 14 units below the panel's top to 36
  // above its bottom.
  drawLevelMeter(ImVec2(X - u(10), y + u(14)), F - u(50), peakLeft, u(6));
  drawLevelMeter(ImVec2(X + u(78), y + u(14)), F - u(50), peakRight, u(6));
  ImFont* mono = kit::fonts().monoRegular11;
  const float ms = fontSize(mono) * 7.5f / 11;
  const char* scaleTexts[] = {"+20", "+15", "+10", "+5", "0"};
  for (int i = 0; i < 5; ++i) {
    float ty = y + u(14) + static_cast<float>(i) * (F - u(50)) / 4;
    // The last label moves up by its own height so that it ends on the scale's lower end.
    if (i == 4) ty -= units::measure(mono, ms, scaleTexts[i]).y;
    textAtSize(mono, ms, ImVec2(X + u(8), ty), tokens.textFaint, scaleTexts[i]);
  }
  d->AddRectFilled(ImVec2(X + u(44), y + u(14)), ImVec2(X + u(49), y + F - u(36)), kit::colour(tokens.bg2));

  // Fader: the middle of the cap follows the pointer.
  ImGui::SetCursorScreenPos(ImVec2(X, y));
  ImGui::InvisibleButton("##fader", ImVec2(u(74), std::max(F, 1.0f)));
  // The span is F - 50 units and the cap takes 40 of them, which leaves F - 90 to travel. The
  // minimum of 1 keeps a very low strip from dividing by zero.
  const float T = std::max(F - u(90), 1.0f);
  if (ImGui::IsItemActive()) {
    // 34 is the span's offset of 14 plus half the cap. With T = 200 units, a pointer 134 units
    // below y gives p = 0.5. A click anywhere in the panel makes the cap jump there.
    const float p = std::clamp((ImGui::GetIO().MousePos.y - y - u(34)) / T, 0.0f, 1.0f);
    if (std::fabs(p - pos) > 1e-6f) {  // float noise is no move
      pos = p;
      *value = 1 - p;
      changed = true;
    }
  }
  const float c = y + u(14) + T * pos;
  d->AddRectFilled(ImVec2(X + u(45), c + u(42)), ImVec2(X + u(48), c + u(56)), kit::colour(tokens.primary));
  drawFaderCap(ImVec2(X + u(32), c));
  char fbuf[32];
  std::snprintf(fbuf, sizeof fbuf, "%.2f", (1 - pos) * 20);
  textAtSize(monoBold, mb, ImVec2(std::floor(X + (u(74) - units::measure(monoBold, mb, fbuf).x) / 2), y + F - u(10) - mb),
             tokens.text, fbuf);

  // Buttons.
  const float bx = x0 + u(6);
  // The text and colour show the state before the click; the toggle is seen in the next frame.
  auto onButton = [&](float w) {
    if (stripButton("##on", *muted ? "OFF" : "ON", w, *muted ? 2 : 1)) {
      *muted = !*muted;
      changed = true;
    }
  };
  ImGui::SetCursorScreenPos(ImVec2(bx, B));
  if (info.stripKind != 0) {
    onButton(u(80));
    if (info.stripKind == 2) {
      ImGui::SetCursorScreenPos(ImVec2(bx, B + u(28)));
      // The button stands first in the condition so that it is drawn without a callback too. The
      // callback runs at once, still inside the strip's id scope.
      if (stripButton("##plg", "PLG", u(80), info.pluginsOn ? 3 : 0) && info.onPlugins) info.onPlugins();
      if (ImGui::IsItemHovered() && !info.pluginsTip.empty()) ImGui::SetTooltip("%s", info.pluginsTip.c_str());
    }
  } else {
    if (info.isDevice) {
      onButton(u(50));
      ImGui::SetCursorScreenPos(ImVec2(bx + u(54), B));
    } else {
      // The widths add up alike: 23 + 4 + 23 + 4 here and 50 + 4 for a device both put FX at 54,
      // and its 26 units end at 80, the width of the single button.
      onButton(u(23));
      ImGui::SetCursorScreenPos(ImVec2(bx + u(27), B));
      const bool follows = followsVideo && *followsVideo;
      // Style 3 marks following while on Program and 4, the dashed one, following while off it.
      // Without followsVideo the button is drawn as style 0 and a click does nothing.
      if (stripButton("##afv", "AUTO", u(23), !follows ? 0 : onProgram ? 3 : 4) && followsVideo) {
        *followsVideo = !*followsVideo;
        changed = true;
      }
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr(follows ? "Auto: heard only while on Program (click: always heard)"
                                           : "Always heard (click: Auto, only while on Program)")
                                    .c_str());
      ImGui::SetCursorScreenPos(ImVec2(bx + u(54), B));
    }
    if (stripButton("##fx", "FX", u(26), info.fxOn ? 3 : 0) && info.onFx) info.onFx();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("EQ, compressor, noise gate and delay").c_str());
  }
  ImGui::PopID();
  return changed;
}

}  // namespace tavonel::mixer_strips
