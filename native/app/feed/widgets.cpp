/*
 * Draws immediate-mode controls for a settings feed and writes edits straight into the caller's
 * values. Each call draws one frame from the value passed in, so nothing persists here between
 * frames except what ImGui tracks by id. The slider and the colour wheel read numbers from a JSON
 * object, let thinSlider or the mouse change them, round the result and store it back under the
 * same key. The interactive controls return true in a frame where the user acted, which lets the
 * caller decide when to save or apply. Layout follows the ImGui cursor, so a control reads its
 * origin first and finishes by reserving the space it drew in.
 */
#include "app/feed/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "app/models/feed/document.h"
#include "app/services/input_controls/input_controls.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

float styleAlpha() { return ImGui::GetStyle().Alpha; }
// Colours handed directly to a draw list don't pick up the ImGui style alpha, so it is multiplied
// in here. Without it, shapes would stay solid while the surrounding window fades.
ImU32 ink(uint32_t rgb, float alpha = 1.0f) { return kit::colour(rgb, alpha * styleAlpha()); }
using kit::units::textWidth;

}  // namespace

// Values are fractions shown as hundredths: 0.25 reads "25%" as pct and "+25" as signed, while an
// unknown style falls back to two decimals, "0.25". The plus needs v above 0.0049, so 0.004, which
// rounds to 0, reads "0" rather than "+0". Minus signs come from the number formatting itself.
std::string feedReadout(float v, const std::string& style) {
  const long n = std::lround(static_cast<double>(v) * 100.0);
  char out[24];
  if (style == "pct") std::snprintf(out, sizeof out, "%ld%%", n);
  else if (style == "signed") std::snprintf(out, sizeof out, "%s%ld", v > 0.0049f ? "+" : "", n);
  else std::snprintf(out, sizeof out, "%.2f", static_cast<double>(v));
  return out;
}

// Snaps to the nearest multiple of step, so 0.374 with step 0.01 gives about 0.37. step must not
// be zero.
double roundTo(float v, float step) {
  const float r = std::round(v / step) * step;
  return static_cast<double>(r);
}

// Keeps a point inside the unit circle while preserving its direction. An offset of (3, 4) has
// length 5 and becomes (0.6, 0.8); (0.3, 0.4) passes through unchanged.
ImVec2 wheelPoint(float dx, float dy) {
  const float d = std::hypot(dx, dy);
  if (d > 1) return ImVec2(dx / d, dy / d);
  return ImVec2(dx, dy);
}

// heightUnits sets only the area that takes the mouse; the track and knob have fixed heights
// centred in it. Returns true only when v really changed.
bool thinSlider(const char* id, float& v, float min, float max, float width, ImU32 fill, float heightUnits) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = u(heightUnits);
  // ImGui asserts on a zero-sized invisible button, hence the minimum width of 1.
  ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), h));
  bool changed = false;
  if (ImGui::IsItemActive() && max > min) {
    // The item stays active while the button is held, even with the pointer outside it, so the
    // position is clamped. With a range of -1 to 1 and a width of 200, a pointer 150 pixels in
    // gives t = 0.75 and a value of 0.5.
    const float t = std::clamp((ImGui::GetIO().MousePos.x - p.x) / width, 0.0f, 1.0f);
    const float nv = min + (max - min) * t;
    if (nv != v) {
      v = nv;
      changed = true;
    }
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float cy = p.y + h / 2;
  // Computed again after the input step so the knob follows the drag in the same frame. An
  // out-of-range v is drawn at the nearest end but not modified, and an empty range puts the knob
  // at the left.
  const float t = max > min ? std::clamp((v - min) / (max - min), 0.0f, 1.0f) : 0.0f;
  const float kx = p.x + width * t;
  dl->AddRectFilled(ImVec2(p.x, cy - u(2)), ImVec2(p.x + width, cy + u(2)), ink(0x0b0f14));
  // fill arrives as a packed colour, so it is unpacked to scale its alpha in the same way ink does
  // for the other parts.
  ImVec4 f = ImGui::ColorConvertU32ToFloat4(fill);
  f.w *= styleAlpha();
  dl->AddRectFilled(ImVec2(p.x, cy - u(2)), ImVec2(kx, cy + u(2)), ImGui::ColorConvertFloat4ToU32(f));
  dl->AddRectFilled(ImVec2(kx - u(3), cy - u(7)), ImVec2(kx + u(3), cy + u(7)), ink(0xf4f6f8));
  dl->AddRect(ImVec2(kx - u(3), cy - u(7)), ImVec2(kx + u(3), cy + u(7)), ink(0x000000, 0.6f), 0, 0, u(1));
  return changed;
}

// Stacks a label and a right-aligned readout above a thinSlider. A missing value is shown as the
// fallback, which is not written to obj until the user drags.
bool feedSlider(const char* id, const char* label, json& obj, const char* key, float min, float max, float fallback,
                const std::string& style, float width) {
  float v = feedNum(obj, key, fallback);
  ImFont* lf = kit::fonts().interRegular12;
  ImFont* rf = kit::fonts().interRegular11;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float line = std::round(1.4f * kit::fontPx(lf));
  kit::textAt(lf, ImVec2(p.x, p.y + (line - fontSize(lf)) / 2), kit::tokens.text, label, styleAlpha());
  const std::string readout = feedReadout(v, style);
  kit::textAt(rf, ImVec2(p.x + width - textWidth(rf, readout), p.y + (line - fontSize(rf)) / 2), kit::tokens.textDim,
              readout, styleAlpha());
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + line + u(2)));
  const bool changed = thinSlider(id, v, min, max, width, kit::colour(kit::tokens.primary), 18);
  // Indexing a JSON array by key throws, and indexing null would turn it into an object, so only
  // an existing object is written. For anything else the edit is dropped and the return value is
  // false.
  if (changed && obj.is_object()) obj[key] = roundTo(v, 0.01f);
  ImGui::Dummy(ImVec2(width, u(8)));
  return changed && obj.is_object();
}

bool feedButton(const char* id, int icon, const char* text, bool quiet, float width, bool withIcon) {
  ImFont* f = kit::fonts().interSemiBold12;
  const float content = textWidth(f, text) + u(20) + (withIcon ? u(18) : 0);
  // A width of zero or less means the button fits its content.
  const float w = width > 0 ? width : content;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(w, u(28)));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + w, p.y + u(28));
  if (!quiet) dl->AddRectFilled(p, q, ink(kit::tokens.panel2));
  if (hovered) dl->AddRect(p, q, ink(kit::tokens.textFaint), 0, 0, u(1));
  // Centres the content block, then skips its 10 units of padding. With a width of 200 and 62
  // units of text plus icon, content is 100, so the icon starts at 60 and the text at 78.
  const float left = p.x + (w - content) / 2 + u(10);
  const uint32_t colour = hovered ? kit::tokens.text : kit::tokens.textDim;
  if (withIcon) kit::drawIcon(icon, ImVec2(left + u(6), p.y + u(14)), u(12), colour, styleAlpha());
  kit::textAt(f, ImVec2(withIcon ? left + u(18) : left, p.y + (u(28) - fontSize(f)) / 2), colour, text, styleAlpha());
  return pressed;
}

void drawHueDisc(ImVec2 c, float R) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
  static const uint32_t stops[7] = {0xff3b3b, 0xff3bd0, 0x3b6bff, 0x3bd6ff, 0x52d452, 0xffd23b, 0xff3b3b};
  auto hue = [](float t) {
    const float s = 6 * t;
    // t = 1 gives s = 6, and the cap keeps k + 1 inside the seven stops; f is then 1, which
    // selects the last stop. That stop equals the first, so the ring closes without a seam. For t
    // = 0.25, k is 1 and f is 0.5, which blends to 0x9d53e7.
    const int k = std::min(static_cast<int>(std::floor(s)), 5);
    const float f = s - k;
    uint32_t out = 0;
    for (int sh : {16, 8, 0}) {
      const float a = (stops[k] >> sh) & 255, b = (stops[k + 1] >> sh) & 255;
      out |= static_cast<uint32_t>(a * (1 - f) + b * f) << sh;
    }
    return out;
  };
  // Writes vertices directly because the ordinary filled shapes take a single colour, while here
  // the GPU must blend three. The white texel makes the vertex colour show unaltered.
  auto tri = [&](ImVec2 a, ImU32 ca, ImVec2 b, ImU32 cb, ImVec2 m, ImU32 cm) {
    dl->PrimReserve(3, 3);
    // Must be read after PrimReserve, which can start a new vertex offset and reset this index,
    // and before the vertex writes, which advance it.
    const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    dl->PrimWriteVtx(a, white, ca);
    dl->PrimWriteVtx(b, white, cb);
    dl->PrimWriteVtx(m, white, cm);
    dl->PrimWriteIdx(base);
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
    dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
  };
  // Starts at the top and, since screen y points down, runs clockwise in 72 slices of 5 degrees.
  const float a0 = -static_cast<float>(M_PI) / 2, step = 2 * static_cast<float>(M_PI) / 72;
  for (int i = 0; i < 72; ++i) {
    const float t0 = a0 + step * i, t1 = t0 + step;
    tri(ImVec2(c.x + R * std::cos(t0), c.y + R * std::sin(t0)), kit::colour(hue(i / 72.0f)),
        ImVec2(c.x + R * std::cos(t1), c.y + R * std::sin(t1)), kit::colour(hue((i + 1) / 72.0f)), c,
        kit::colour(hue((i + 0.5f) / 72.0f)));
  }
  // Second pass lays a grey over the middle, nearly opaque at the centre and fully transparent at
  // 0.62 R, so colour appears to fade in towards the rim.
  const float r = 0.62f * R;
  for (int i = 0; i < 72; ++i) {
    const float t0 = a0 + step * i, t1 = t0 + step;
    tri(ImVec2(c.x + r * std::cos(t0), c.y + r * std::sin(t0)), kit::colour(0xc8cdd6, 0),
        ImVec2(c.x + r * std::cos(t1), c.y + r * std::sin(t1)), kit::colour(0xc8cdd6, 0), c,
        kit::colour(0xc8cdd6, 0.92f));
  }
  dl->AddCircle(c, R, kit::colour(0x000000, 0.45f), 64, u(1));
  dl->AddCircle(c, R + 1, kit::colour(0x3a475a), 64, u(1));
}

// Edits x and y in -1 to 1 by dragging on the disc, with y growing downwards, and m through the
// slider below. A wheel that isn't an object is replaced by one on the first edit. The pushed id
// keeps the inner "##" names distinct between wheels.
bool gradeWheel(const char* id, const char* label, json& wheel, float d) {
  ImGui::PushID(id);
  const float R = u(42);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 c(p.x + d / 2, p.y + R);
  bool changed = false;
  ImGui::SetCursorScreenPos(ImVec2(c.x - R, p.y));
  ImGui::InvisibleButton("##disc", ImVec2(2 * R, 2 * R));
  // Reports a change in every frame the disc is held, even when the pointer is still.
  if (ImGui::IsItemActive()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    const ImVec2 q = wheelPoint((m.x - c.x) / R, (m.y - c.y) / R);
    if (!wheel.is_object()) wheel = json::object();
    wheel["x"] = roundTo(q.x, 0.001f);
    wheel["y"] = roundTo(q.y, 0.001f);
    changed = true;
  }
  // Comes after the drag step because the second press also makes the disc active; in the reverse
  // order the pointer position would overwrite the zeros in that frame. m is left alone.
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) {
    if (!wheel.is_object()) wheel = json::object();
    wheel["x"] = 0;
    wheel["y"] = 0;
    changed = true;
  }
  drawHueDisc(c, R);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 puck(c.x + feedNum(wheel, "x", 0) * R, c.y + feedNum(wheel, "y", 0) * R);
  dl->AddCircleFilled(ImVec2(puck.x, puck.y + u(1)), u(7), kit::colour(0x000000, 0.6f));
  dl->AddCircleFilled(puck, u(7), kit::colour(0x0a0d11));
  dl->AddCircleFilled(puck, u(5), kit::colour(0xffffff));

  ImFont* lf = kit::fonts().interSemiBold11;
  const float H = p.y + 2 * R + u(7);
  const float lw = textWidth(lf, label);
  const float lx = p.x + (d - lw - u(5) - u(18)) / 2;
  kit::textAt(lf, ImVec2(lx, H + (u(18) - fontSize(lf)) / 2), kit::tokens.textDim, label);
  const ImVec2 r0(lx + lw + u(5), H);
  ImGui::SetCursorScreenPos(r0);
  if (ImGui::InvisibleButton("##reset", ImVec2(u(18), u(18)))) {
    // Replaces the whole object, so keys other than these three are lost too.
    wheel = json{{"x", 0}, {"y", 0}, {"m", 0}};
    changed = true;
  }
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    dl->AddRectFilled(r0, ImVec2(r0.x + u(18), r0.y + u(18)), kit::colour(kit::tokens.raise));
    ImGui::SetTooltip("%s", "Reset");
  }
  kit::drawIcon(81, ImVec2(r0.x + u(9), r0.y + u(9)), u(10), hovered ? kit::tokens.text : kit::tokens.textFaint);
  ImGui::SetCursorScreenPos(ImVec2(p.x, H + u(18 + 7)));
  // Read after the reset button so the slider shows zero in the same frame.
  float m = feedNum(wheel, "m", 0);
  if (thinSlider("##m", m, -1, 1, d, kit::colour(kit::tokens.primary), 16)) {
    if (!wheel.is_object()) wheel = json::object();
    wheel["m"] = roundTo(m, 0.01f);
    changed = true;
  }
  // Returns to the origin and reserves the full block as one item, so the caller's layout doesn't
  // depend on the cursor moves above. The height is 84 units of disc plus 48 below it.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(d, 2 * R + u(7 + 18 + 7 + 16)));
  ImGui::PopID();
  return changed;
}

bool feedDropdown(const char* id, const std::vector<std::string>& options, int& index, float width) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 q(p.x + width, p.y + u(24));
  const std::string pop = std::string(id) + "pop";
  if (ImGui::InvisibleButton(id, ImVec2(width, u(24)))) ImGui::OpenPopup(pop.c_str());
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, q, ink(kit::tokens.panel2));
  if (hovered) dl->AddRect(p, q, ink(kit::tokens.textFaint), 0, 0, u(1));
  const int count = static_cast<int>(options.size());
  // Clamps for display only: index 7 with three options shows the last one, and index itself
  // changes only on a pick. An empty list gives -1, which draws no text and matches no row.
  const int shown = count > 0 ? std::clamp(index, 0, count - 1) : -1;
  ImFont* f = kit::fonts().interRegular11;
  if (shown >= 0) {
    dl->PushClipRect(p, ImVec2(q.x - u(14), q.y), true);
    kit::textAt(f, ImVec2(p.x + u(5), p.y + (u(24) - fontSize(f)) / 2), hovered ? kit::tokens.text : kit::tokens.textDim,
                options[static_cast<size_t>(shown)], styleAlpha());
    dl->PopClipRect();
  }
  kit::drawIcon(16, ImVec2(q.x - u(8), p.y + u(12)), u(8), kit::tokens.textDim, styleAlpha());
  bool picked = false;
  const int rows = std::max(count, 1);
  kit::placeDropdown(p, q, rows);
  if (kit::beginDropdown(pop.c_str(), kit::dropdownWidth(options, width), rows)) {
    for (int i = 0; i < count; ++i) {
      // Row numbers as ids let options with identical text coexist.
      ImGui::PushID(i);
      if (kit::dropdownItem(options[static_cast<size_t>(i)].c_str(), i == shown, true)) {
        index = i;
        picked = true;
      }
      ImGui::PopID();
    }
    kit::endDropdown();
  }
  return picked;
}

// Must stay in step with the offsets in feedChip. With an accent, a 40-unit label and a 20-unit
// value, it is 9 + 13 + 40 + 26 + 9 = 97.
float feedChipWidth(const std::string& label, const std::string& value, bool accent) {
  const float D = accent ? u(6 + 7) : 0;
  const float V = value.empty() ? 0 : u(6) + textWidth(kit::fonts().interSemiBold12, value);
  return u(9) + D + textWidth(kit::fonts().interRegular12, label) + V + u(9);
}

// x is both input and output: it enters as the chip's left edge and leaves 8 units past its right
// edge, ready for the next chip. Only the y of bar is used, to centre the 26-unit chip in a
// 42-unit bar.
float feedChip(float& x, ImVec2 bar, const std::string& label, const std::string& value, bool accent) {
  ImFont* lf = kit::fonts().interRegular12;
  ImFont* vf = kit::fonts().interSemiBold12;
  const float w = feedChipWidth(label, value, accent);
  const float top = bar.y + u(42 - 26) / 2, left = x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(left, top), ImVec2(left + w, top + u(26)),
                    accent ? kit::colour(kit::tokens.pgm, 0.1f) : kit::colour(kit::tokens.bg2));
  float cx = left + u(9);
  if (accent) {
    dl->AddCircleFilled(ImVec2(left + u(9 + 3.5f), top + u(13)), u(3.5f), kit::colour(kit::tokens.pgm));
    cx += u(7 + 6);
  }
  kit::textAt(lf, ImVec2(cx, top + (u(26) - fontSize(lf)) / 2), accent ? kit::tokens.pgm : kit::tokens.textDim, label);
  if (!value.empty())
    kit::textAt(vf, ImVec2(cx + textWidth(lf, label) + u(6), top + (u(26) - fontSize(vf)) / 2), kit::tokens.text, value);
  x = left + w + u(8);
  return x;
}

void feedCardHeading(const std::string& text) {
  ImFont* f = kit::fonts().interSemiBold11;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  spacedCaps(f, p, text, kit::tokens.textDim, styleAlpha());
  // Reserves the line height plus a gap, but only a sliver of width, so a long heading doesn't
  // widen the enclosing group.
  ImGui::Dummy(ImVec2(u(1), std::round(1.4f * kit::fontPx(f)) + u(9)));
}

void feedGroup(float width, const std::string& title, const std::function<void()>& body) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(12), p.y + u(11)));
  // The group pins the left edge for each new line in body to the inset position, and afterwards
  // acts as a single item whose rectangle gives the bottom of the content.
  ImGui::BeginGroup();
  if (!title.empty()) feedCardHeading(title);
  body();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y;
  ImGui::SetCursorScreenPos(ImVec2(p.x, bottom + u(11)));
  // Submitting an item after moving the cursor makes the parent's layout include the card's width
  // and bottom padding.
  ImGui::Dummy(ImVec2(width, u(14 - 8)));
}

// The type check comes first because get_ref throws when the JSON value isn't a string; null or a
// number yields the fallback.
uint32_t hexColour(const json& value, uint32_t fallback) {
  return value.is_string() ? kit::hexColour(value.get_ref<const std::string&>(), fallback) : fallback;
}

std::string colourText(const float rgb[3]) { return kit::hexColourText(rgb); }

}  // namespace tavonel::ui
