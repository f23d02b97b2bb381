// The Position section: zoom, pan and rotation of the picture (Transform) and the crop of the source
// (Crop), all in the look's "pos" group, which the effect chain sends to the engine.
#include <cmath>

#include <imgui_internal.h>

#include "app/inputsettings/controls.h"
#include "app/inputsettings/look.h"
#include "app/inputsettings/sections.h"
#include "app/inputsettings/window.h"
#include "app/pages/jog_wheel.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using kit::units::u;
using nlohmann::json;

namespace {

void zoomCard(SecCtx& s, json& pos) {
  if (jsonWheel("##zoom", "Zoom", pos, "zoom", 0.1f, 5, 0.01f, 1, "lum")) s.changed();
  vspace(8);
  if (jsonWheel("##zx", "Zoom X", pos, "zx", 0.1f, 5, 0.01f, 1, "r")) s.changed();
  vspace(8);
  if (jsonWheel("##zy", "Zoom Y", pos, "zy", 0.1f, 5, 0.01f, 1, "g")) s.changed();
}

void panRotateCard(SecCtx& s, json& pos, float cardWidth) {
  if (jsonWheel("##px", "Pan X", pos, "px", -2, 2, 0.01f, 0, "r")) s.changed();
  vspace(8);
  if (jsonWheel("##py", "Pan Y", pos, "py", -2, 2, 0.01f, 0, "g")) s.changed();
  vspace(8);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const char* quarter = "90\xc2\xb0";
  const float B = chipButtonWidth(quarter, true);
  ImGui::PushItemWidth(cardWidth - B - u(8));
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const float edge = w->ContentRegionRect.Max.x;
  w->ContentRegionRect.Max.x = row.x + cardWidth - B - u(8);
  const bool turned = jsonWheel("##rot", "Rotation", pos, "rot", -180, 180, 1, 0, "pivot");
  w->ContentRegionRect.Max.x = edge;
  ImGui::PopItemWidth();
  if (turned) s.changed();
  ImGui::SetCursorScreenPos(ImVec2(row.x + cardWidth - B, row.y - u(1)));
  if (chipButton("##r90", 37, quarter, false, false, 28, true)) {
    pos["rot"] = nextQuarterTurn(pos["rot"].is_number() ? pos["rot"].get<double>() : 0.0);
    s.changed();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(28)));
  ImGui::Dummy(ImVec2(cardWidth, 0));
}

void cropCard(SecCtx& s, json& pos, float cardWidth) {
  static const char* kLabels[4] = {"Crop left", "Crop top", "Crop right", "Crop bottom"};
  static const int kOrder[4] = {0, 2, 1, 3};
  const double w = s.picture.width, h = s.picture.height;
  const ImVec2 grid = ImGui::GetCursorScreenPos();
  const float column = (cardWidth - u(28)) / 2;
  ImGuiWindow* win = ImGui::GetCurrentWindow();
  const float edge = win->ContentRegionRect.Max.x;
  for (int i = 0; i < 4; ++i) {
    const int side = kOrder[i];
    const float x = grid.x + static_cast<float>(i % 2) * (column + u(28));
    ImGui::SetCursorScreenPos(ImVec2(x, grid.y + static_cast<float>(i / 2) * u(34)));
    win->ContentRegionRect.Max.x = x + column;
    float value = w > 0 ? cropInset(pos["crop"], w, h, side) : 0.0f;
    const double dim = side % 2 == 0 ? w : h;
    const float maximum = static_cast<float>((dim > 0 ? dim : (side % 2 == 0 ? 1920 : 1080)) - 16);
    ImGui::PushID(side);
    const bool moved = kit::jogWheel("##crop", kLabels[side], value, 0, maximum, 1, 0,
                                     std::to_string(static_cast<int>(value)), 116, 62, 22, "shad");
    ImGui::PopID();
    if (moved && w > 0) {
      setCropInset(pos["crop"], w, h, side, value);
      s.changed();
    }
  }
  win->ContentRegionRect.Max.x = edge;
  ImGui::SetCursorScreenPos(ImVec2(grid.x, grid.y + u(68)));
  const std::string text = w > 0 ? "Source pixels (" + std::to_string(static_cast<int>(w)) + " \xc3\x97 " +
                                        std::to_string(static_cast<int>(h)) +
                                        "). You can also drag the amber handles on the preview."
                                  : "Crop needs a picture from the source.";
  wrappedText(text, cardWidth, false);
}

}  // namespace

int nextQuarterTurn(double rotation) {
  const double n = std::round(rotation / 90.0);  // halves away from zero
  int v = static_cast<int>(90 * n + 90);
  if (v > 180) v -= 360;
  return v;
}

float positionSection(SecCtx& s) {
  json& pos = lookGroup(s.look, "pos");
  std::vector<SectionCard> cards;
  if (s.tab == "crop") {
    cards.push_back({"Crop", s.width / kit::scale, 1, [&](float w) { cropCard(s, pos, w); }, s.picture.width == 0});
  } else {
    cards.push_back({"Zoom", 280, 1, [&](float) { zoomCard(s, pos); }, false});
    cards.push_back({"Pan & rotate", 280, 1, [&](float w) { panRotateCard(s, pos, w); }, false});
  }
  return layoutCards(s.origin, s.width, cards);
}

}  // namespace tavonel::ui
