/*
 * Draws one row of colour choices over a caller's text and reports whether the text changed in
 * this call. The text is the only lasting state: each frame the ring and the picker's starting
 * colour are worked out from it again, and a click or a picker edit writes straight back into it.
 */
#include "app/services/gfxui/gfxui.h"

#include <imgui.h>

#include <cctype>
#include <cstdio>

#include "app/services/gfxui/item_parts.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

using kit::units::u;

ImU32 swatchColour(const char* text) {
  float c[4] = {0, 0, 0, 1};
  parseHexColour(text, c);
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], 1.0f));
}

}  // namespace

// Adding 0.5 before truncating rounds to the nearest step: 0.72 gives 183.6 + 0.5, so 184, "b8".
// The mask keeps each channel to two digits.
std::string pickerColourText(float r, float g, float b) {
  auto channel = [](float c) { return static_cast<int>(c * 255.0f + 0.5f); };
  char out[16];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", channel(r) & 0xff, channel(g) & 0xff, channel(b) & 0xff);
  return out;
}

bool colourField(const char* id, std::string* colour) {
  bool changed = false;
  ImGui::PushID(id);
  const ImVec2 P = ImGui::GetCursorScreenPos();
  // The ring compares texts, and the swatch texts are lower case, so "#14B8A6" must be lowered to
  // match. The copy predates the clicks below, so the ring moves on the next frame.
  std::string lower = *colour;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float x = P.x;
  for (size_t i = 0; i < colourSwatches.size(); ++i) {
    const char* swatch = colourSwatches[i];
    const ImVec2 centre(x + u(11), P.y + u(16));
    ImGui::SetCursorScreenPos(ImVec2(x, P.y + u(5)));
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::InvisibleButton("##sw", ImVec2(u(22), u(22)))) {
      *colour = swatch;
      changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", swatch);
    ImGui::PopID();
    dl->AddCircleFilled(centre, u(11), swatchColour(swatch), 24);
    if (lower == swatch) dl->AddCircle(centre, u(10), kit::colour(0xffffff), 24, u(2));
    // Eight steps of 28 units put the custom button at 224; its 44 make the row 268 wide.
    x += u(22 + 6);
  }

  // Shown, and used as the picker's start, while the text is no readable colour; the text itself
  // stays as it is until something is picked.
  float current[4] = {0.08f, 0.72f, 0.65f, 1.0f};
  float parsed[4];
  if (parseHexColour(*colour, parsed)) {
    current[0] = parsed[0];
    current[1] = parsed[1];
    current[2] = parsed[2];
  }
  const ImVec2 b0(x, P.y), b1(x + u(44), P.y + u(32));
  ImGui::SetCursorScreenPos(b0);
  if (ImGui::InvisibleButton("##pick", ImVec2(u(44), u(32)))) ImGui::OpenPopup("##picker");
  dl->AddRectFilled(b0, b1, kit::colour(kit::tokens.bg2));
  dl->AddRect(b0, b1, kit::colour(kit::tokens.line), 0, 0, u(1));
  dl->AddRectFilled(ImVec2(b0.x + u(3), b0.y + u(3)), ImVec2(b1.x - u(3), b1.y - u(3)),
                    ImGui::ColorConvertFloat4ToU32(ImVec4(current[0], current[1], current[2], 1.0f)));

  if (ImGui::BeginPopup("##picker")) {
    if (ImGui::ColorPicker3("##cp", current, ImGuiColorEditFlags_NoSmallPreview | ImGuiColorEditFlags_NoSidePreview)) {
      *colour = pickerColourText(current[0], current[1], current[2]);
      changed = true;
    }
    ImGui::EndPopup();
  }
  // The row was placed by hand, so the cursor goes back to its lower left corner, and the empty
  // item makes ImGui count that position in the layout.
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + u(32)));
  ImGui::Dummy(ImVec2(1, 0));
  ImGui::PopID();
  return changed;
}

}  // namespace tavonel::ui
