/*
 * Draws a jog wheel row and turns mouse input on it into a new value. jogWheel runs a fixed order
 * each frame: a drag, then a wheel notch, then a press of the reset button, each writing through
 * `value`; the return value tells the caller that one of them did. The arithmetic sits in
 * jogDragStep and jogWheelStep, which use no ImGui state. The label colour and value text come
 * from before the input, while the ribs are drawn from the value after a drag or notch.
 */
#include "app/pages/jog_wheel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include <imgui_internal.h>

#include "app/shell/fonts.h"
#include "app/ui/kit/flat_widgets.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"

namespace tavonel::ui::kit {

float jogDragValue = 0;

namespace {

constexpr float kPi = 3.14159265358979f;

// The floor keeps R above zero, so the rib phase in jogWheel can divide by it when minimum equals
// maximum.
float range(float minimum, float maximum) { return std::max(maximum - minimum, 0.000001f); }

// Multiples are counted from zero, not from the minimum: 0.6 with step 0.25 gives round(2.4) *
// 0.25 = 0.5. A step of zero or less leaves the value as it is.
float snap(float v, float step) { return step > 0 ? std::round(v / step) * step : v; }

float factorNow() {
  const ImGuiIO& io = ImGui::GetIO();
  // Shift is tested first, so it wins when held together with Ctrl or Alt.
  if (io.KeyShift) return 0.1f;
  if (io.KeyCtrl || io.KeyAlt) return 5.0f;
  return 1.0f;
}

using Gradients = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

const Gradients& colourStripGradients() {
  // Built once and kept for the program's life, so the pointers colourStripStops hands out stay
  // valid.
  static const Gradients table = {
      {"y", {0x5d636b, 0xf1f3f5}},
      {"r", {0x5a1f1f, 0xff4d4d}},
      {"g", {0x1f4a26, 0x4ade80}},
      {"b", {0x1f2f5a, 0x60a5fa}},
      {"temp", {0x3d7bff, 0xd9dde3, 0xff9a2e}},
      {"tint", {0x22c55e, 0xd9dde3, 0xe040d0}},
      {"cont", {0x000000, 0xffffff}},
      {"pivot", {0x333333, 0x999999, 0x333333}},
      {"sat", {0x8a8f96, 0xff4d4d, 0xffcf3a, 0x3ad0ff}},
      {"hue", {0xff3b3b, 0xffd23b, 0x52d452, 0x3bd6ff, 0x3b6bff, 0xff3bd0, 0xff3b3b}},
      {"boost", {0x6b7076, 0xf472b6, 0x60a5fa}},
      {"shad", {0x000000, 0x555555}},
      {"hl", {0xaaaaaa, 0xffffff}},
      {"lum", {0x444444, 0xe5e7eb}},
      {"alpha", {0x202326, 0xffffff}},
      {"key", {0x00bb33, 0x66ff66}},
  };
  return table;
}

}  // namespace

const std::vector<uint32_t>* colourStripStops(const char* kind) {
  if (!kind) return nullptr;
  for (const auto& [name, stops] : colourStripGradients())
    if (name == kind) return &stops;
  return nullptr;
}

void colourStrip(ImVec2 min, ImVec2 max, const char* kind, float alpha) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::vector<uint32_t>* stops = colourStripStops(kind);
  if (!stops) {
    dl->AddRectFilled(min, max, colour(tokens.line2, alpha));
    return;
  }
  const size_t n = stops->size();
  if (n < 2) return;
  const float w = max.x - min.x;
  for (size_t i = 0; i + 1 < n; ++i) {
    // n stops make n - 1 equal segments: three stops over 60 pixels give 0 to 30 and 30 to 60.
    const float x0 = min.x + i * w / (n - 1), x1 = min.x + (i + 1) * w / (n - 1);
    const ImU32 a = colour((*stops)[i], alpha * 0.9f), b = colour((*stops)[i + 1], alpha * 0.9f);
    // The corners run clockwise from the upper left, so a, b, b, a blends from left to right only.
    dl->AddRectFilledMultiColor(ImVec2(x0, min.y), ImVec2(x1, max.y), a, b, b, a);
  }
}

float jogDragStep(float& held, float dPixels, float minimum, float maximum, float step, float factor) {
  const float R = range(minimum, maximum);
  // `held` keeps the fraction that snapping drops. With range 0 to 100, step 1, scale 1 and factor
  // 1, two pixels make it 0.38, which snaps to 0; a third makes it 0.58, which snaps to 1.
  // Clamping it here as well means a drag past an end stores no overshoot, so turning back acts at
  // once.
  held = std::clamp(held + (dPixels / scale) * R / 520.0f * factor, minimum, maximum);
  // Snapping can land past an end when the range is not a multiple of the step; the value stays inside.
  return std::clamp(snap(held, step), minimum, maximum);
}

float jogWheelStep(float value, bool up, float minimum, float maximum, float step, float factor) {
  const float R = range(minimum, maximum);
  // At least one step, or the snap could round the notch away: range 0 to 10 with step 0.5 gives
  // 0.1, raised to 0.5.
  const float inc = std::max(R / 100.0f * factor, step);
  return std::clamp(snap(value + (up ? inc : -inc), step), minimum, maximum);
}

bool jogWheel(const char* id, const char* label, float& value, float minimum, float maximum, float step,
              float defaultValue, const std::string& valueText, float labelWidth, float valueBoxWidth,
              float resetWidth, const char* stripKind) {
  const float s = scale;
  auto u = [s](float units) { return units * s; };
  // Scopes "##wheel" and "##reset" to this row, so several rows can share a window as long as
  // their ids differ.
  ImGui::PushID(id);
  const ImVec2 P = ImGui::GetCursorScreenPos();
  const float A = ImGui::GetContentRegionAvail().x;
  const float styleAlpha = ImGui::GetStyle().Alpha;
  // Half a step of tolerance, so rounding noise does not count as a change. This also decides
  // whether reset acts.
  const bool changedFromDefault = std::fabs(value - defaultValue) > step / 2;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  bool result = false;

  // Label.
  ImFont* labelFont = fonts().interRegular12;
  const float lpx = fontPx(labelFont);
  const std::string shownLabel = tr(label);
  dl->AddText(labelFont, lpx, ImVec2(P.x, P.y + (u(26) - lpx) / 2),
              colour(changedFromDefault ? tokens.primary : tokens.textDim, styleAlpha), shownLabel.c_str());

  // Wheel.
  const float W = std::max(A - u(labelWidth + valueBoxWidth + resetWidth + 3 * 8), u(50));
  const ImVec2 w0(P.x + u(labelWidth) + u(8), P.y + u(4));
  const ImVec2 w1(w0.x + W, w0.y + u(18));
  ImGui::SetCursorScreenPos(w0);
  ImGui::InvisibleButton("##wheel", ImVec2(W, u(18)));
  // The wheel over the jog turns the value, not the page it sits on.
  ImGui::SetItemUsingMouseWheel();
  const bool held = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  const float R = range(minimum, maximum);
  const float F = factorNow();
  const ImGuiIO& io = ImGui::GetIO();
  // Must come before the drag step, which would otherwise continue from where the previous drag
  // ended.
  if (ImGui::IsItemActivated()) jogDragValue = value;
  if (const float dx = ui::dragMotion().x; dx != 0) {
    const float candidate = jogDragStep(jogDragValue, dx, minimum, maximum, step, F);
    // Movement too small to reach another step only adds to jogDragValue and reports no change.
    if (candidate != value) {
      value = candidate;
      result = true;
    }
  }
  if (hovered && io.MouseWheel != 0) {
    value = jogWheelStep(value, io.MouseWheel > 0, minimum, maximum, step, F);
    result = true;
  }

  const ImU32 bg3 = colour(tokens.bg3, styleAlpha), mid = colour(0x2a2f35, styleAlpha);
  const float midY = (w0.y + w1.y) / 2;
  dl->AddRectFilled(w0, w1, bg3);
  dl->AddRectFilledMultiColor(w0, ImVec2(w1.x, midY), bg3, bg3, mid, mid);
  dl->AddRectFilledMultiColor(ImVec2(w0.x, midY), w1, mid, mid, bg3, bg3);
  // The whole range turns the ribs by 1080 degrees: halfway gives 540, which wraps to 180.
  const float phase = std::fmod((value - minimum) / R * 1080.0f, 360.0f);
  for (int i = 0; i < 26; ++i) {
    float a = std::fmod(i * 7.5f + phase, 180.0f) - 90.0f;
    // fmod keeps the sign of its input, so a value below the minimum can land under -90: -120
    // becomes 60.
    if (a < -90) a += 180;
    const float rad = a * kPi / 180.0f;
    // Projects the angle as on a cylinder seen from the front: 0 degrees is the centre, 30 is
    // three quarters across, and ribs crowd towards the edges.
    const float x = w0.x + (std::sin(rad) * 0.5f + 0.5f) * W;
    // Near 90 degrees the cosine can round to just below zero, and pow of a negative base with
    // this exponent is NaN.
    const float b = std::pow(std::max(std::cos(rad), 0.0f), 1.4f) * 0.32f;
    dl->AddRectFilled(ImVec2(x - u(1), w0.y + u(2)), ImVec2(x + u(1), w1.y - u(2)), colour(0xffffff, b * styleAlpha));
  }
  const ImU32 black = colour(0x000000, 0.9f * styleAlpha), clear = colour(0x000000, 0);
  // Drawn after the ribs so that both ends fade into shadow.
  dl->AddRectFilledMultiColor(w0, ImVec2(w0.x + 0.24f * W, w1.y), black, clear, clear, black);
  dl->AddRectFilledMultiColor(ImVec2(w1.x - 0.24f * W, w0.y), w1, clear, black, black, clear);
  const ImVec2 o0(w0.x - 1, w0.y - 1), o1(w1.x + 1, w1.y + 1);
  if (held)
    dl->AddRect(o0, o1, colour(tokens.primary, styleAlpha), 0, 0, u(1.5f));
  else
    dl->AddRect(o0, o1, colour(hovered ? tokens.textFaint : tokens.line2, styleAlpha));

  // Value box.
  const ImVec2 b0(w1.x + u(8), P.y + u(1));
  const ImVec2 b1(b0.x + u(valueBoxWidth), b0.y + u(24));
  dl->AddRectFilled(b0, b1, colour(tokens.bg2, styleAlpha));
  colourStrip(ImVec2(b0.x, b1.y - u(2)), b1, stripKind, styleAlpha);
  ImFont* valueFont = fonts().interSemiBold12;
  const float vpx = fontPx(valueFont);
  const float tw = valueFont->CalcTextSizeA(vpx, FLT_MAX, 0, valueText.c_str()).x;
  dl->AddText(valueFont, vpx, ImVec2(b1.x - u(6) - tw, b0.y + (u(24) - vpx) / 2 - u(1)),
              colour(changedFromDefault ? 0xffffff : tokens.text, styleAlpha), valueText.c_str());

  // Reset.
  const ImVec2 r0(b1.x + u(8), P.y + u(2));
  ImGui::SetCursorScreenPos(r0);
  const bool reset = ImGui::InvisibleButton("##reset", ImVec2(u(resetWidth), u(22)));
  const bool resetHovered = ImGui::IsItemHovered();
  if (reset && changedFromDefault) {
    value = defaultValue;
    result = true;
  }
  if (resetHovered) dl->AddRectFilled(r0, ImVec2(r0.x + u(resetWidth), r0.y + u(22)), colour(tokens.raise));
  dl->PathArcTo(ImVec2(r0.x + u(resetWidth) / 2, r0.y + u(11)), u(4.5f), 3.6f, 8.6f, 14);
  dl->PathStroke(colour(resetHovered ? tokens.text : tokens.textFaint, (changedFromDefault ? 1.0f : 0.35f) * styleAlpha),
                 0, u(1.3f));

  // The buttons moved the cursor, so it returns to the row's start and one Dummy claims the full
  // row; the next item then follows below it.
  ImGui::SetCursorScreenPos(P);
  ImGui::Dummy(ImVec2(A, u(26)));
  ImGui::PopID();
  return result;
}

}  // namespace tavonel::ui::kit
