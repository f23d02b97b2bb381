/*
 * Draws flat buttons, centred labels and drag areas at screen positions the caller gives, and
 * shortens names to a width. The interactive ones place an invisible ImGui button first, then read
 * the state of that last item, so nothing may be submitted in between. flatTextButton combines
 * flatButton with drawTextCentred, and dragAdjust takes its movement from dragMotion.
 */
#include "app/ui/kit/flat_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

using kit::units::add;

// The colours are 64-bit so that a negative value can mean none while 0 is still black.
bool flatButton(const char* id, ImVec2 pos, ImVec2 size, int64_t fill, int64_t border, bool* hoveredOut) {
  ImGui::SetCursorScreenPos(pos);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
  if (hoveredOut) *hoveredOut = hovered;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max = add(pos, size);
  if (fill < 0) {
    if (hovered) dl->AddRectFilled(pos, max, kit::colour(0xffffff, 0.05f));
  } else {
    uint32_t c = static_cast<uint32_t>(fill);
    // Held is tested first, as a pressed button is usually hovered too and would otherwise show
    // the lighter shade.
    if (held) c = kit::mixColour(c, 0x000000, 0.18f);
    else if (hovered) c = kit::mixColour(c, 0xffffff, 0.07f);
    dl->AddRectFilled(pos, max, kit::colour(c, ImGui::GetStyle().Alpha));
  }
  if (border >= 0) dl->AddRect(pos, max, kit::colour(static_cast<uint32_t>(border), ImGui::GetStyle().Alpha));
  return clicked;
}

// The label is also the ImGui ID, so equal labels in one window need a PushID around them. A null
// font selects interMedium13.
bool flatTextButton(const char* label, ImVec2 pos, ImVec2 size, int64_t fill, uint32_t text, ImFont* font,
                    int64_t border) {
  const bool clicked = flatButton(label, pos, size, fill, border);
  drawTextCentred(font ? font : kit::fonts().interMedium13, pos, add(pos, size), text, label);
  return clicked;
}

// Text larger than the rectangle sticks out equally on both sides, as the offset turns negative.
void drawTextCentred(ImFont* font, ImVec2 min, ImVec2 max, uint32_t rgb, const std::string& text) {
  const ImVec2 s = kit::units::measure(font, kit::shown(text));
  kit::textAt(kit::units::font(font),
              ImVec2(std::floor(min.x + (max.x - min.x - s.x) / 2), std::floor(min.y + (max.y - min.y - s.y) / 2)), rgb,
              text);
}

ImVec2 dragMotion() {
  // The frame of the press measures the pointer from before it; the frame of the release still
  // counts, as on a busy machine one frame can carry a drag's last moves and its release together,
  // and dropping them leaves the value short of where the operator let go.
  if (ImGui::IsItemActivated() || (!ImGui::IsItemActive() && !ImGui::IsItemDeactivated())) return ImVec2(0, 0);
  return ImGui::GetIO().MouseDelta;
}

bool dragAdjust(const char* id, ImVec2 pos, ImVec2 size, float* value, float range, float defaultValue) {
  ImGui::SetCursorScreenPos(pos);
  ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  bool changed = false;
  // Screen y grows downwards, so dragging up raises the value. With a range of 200 pixels, moving
  // up 50 takes 0.5 to 0.75.
  if (const float dy = dragMotion().y; dy != 0) {
    *value = std::clamp(*value - dy / std::max(range, 1.0f), 0.0f, 1.0f);
    changed = true;
  }
  // Comes after the drag step, so the default wins when both happen in one frame.
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) {
    *value = defaultValue;
    changed = true;
  }
  return changed;
}

std::string elideMiddle(ImFont* f, const std::string& text, float maxWidth) {
  ImFont* font = kit::units::font(f);
  auto width = [&](const std::string& t) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
  };
  if (width(text) <= maxWidth) return text;
  // Tries ever fewer kept bytes, the odd one going to the head: 5 kept of "abcdefgh" gives
  // "abc...gh". Below 3 only the dots are returned, even if they are wider than maxWidth.
  for (size_t n = text.size(); n >= 3; --n) {
    const size_t head = (n + 1) / 2, tail = n / 2;
    std::string t = text.substr(0, head) + "..." + text.substr(text.size() - tail);
    if (width(t) <= maxWidth) return t;
  }
  return "...";
}

}  // namespace tavonel::ui
