// The header bar's buttons for the open section: Test bars, the correction switch and Auto of the
// Colour Correction, Copy and Paste position, and Reset. Auto reads the
// input's own picture (never the inspection copy with its grade applied) so a second click gives the
// same lift and gain as the first.
#include <initializer_list>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/grade.h"
#include "app/inputsettings/look.h"
#include "app/inputsettings/sections.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/text.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {


// Flips the correction flag straight in look and returns true on that click, leaving the caller to
// report the change. The width goes back through the reference so the caller can place the next
// button to the left.
bool correctionSwitch(json& look, float right, float top, float& width) {
  json& cc = lookGroup(look, "cc");
  const bool on = cc["on"].get<bool>();
  ImFont* f = kit::fonts().interSemiBold12;
  width = u(6 + 34 + 7) + kit::units::textWidth(f, "Correction") + u(10);
  const ImVec2 p(right - width, top + u(7));
  ImGui::SetCursorScreenPos(p);
  // This one button takes the click for the whole box, label included; the toggle drawn over it is
  // display only.
  const bool clicked = ImGui::InvisibleButton("##ccon", ImVec2(width, u(26)));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + width, p.y + u(26)), kit::colour(kit::tokens.panel2));
  if (on) dl->AddRect(p, ImVec2(p.x + width, p.y + u(26)), kit::colour(kit::tokens.primary));
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(6), p.y + u(4)));
  // A local copy, so nothing the toggle does can reach look; the flip happens once, below.
  bool shown = on;
  ImGui::BeginDisabled();
  ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
  kit::toggle("##ccsw", &shown, true);
  ImGui::PopStyleVar();
  ImGui::EndDisabled();
  kit::textAt(f, ImVec2(p.x + u(51), p.y + (u(26) - kit::units::fontSize(f)) / 2), on ? kit::tokens.text : kit::tokens.textDim,
              "Correction");
  if (clicked) cc["on"] = !on;
  return clicked;
}

// Takes the right edge by reference and moves it left past the chip and a gap. At scale 1, an edge
// of 500 and a chip 80 wide put it at 420 and leave 414 for the next call, so call order sets
// screen order.
bool chipAt(const char* id, int icon, const char* label, bool quiet, float& right, float top) {
  const float w = chipButtonWidth(label, true);
  ImGui::SetCursorScreenPos(ImVec2(right - w, top + u(7)));
  const bool clicked = chipButton(id, icon, label, quiet, false, 26, true);
  right -= w + u(6);
  return clicked;
}

}  // namespace

// Returns true only for a click on Auto, which the caller must carry out. Other edits to the look
// are made here and reported through changed.
bool correctionToolbar(InputSettingsMemory& memory, const std::string& section, const std::string& tab, json& look,
                       float right, float top, const std::function<void()>& changed) {
  if (!isOneOf(section, {"adjust", "key", "cc", "effects", "position"})) return false;
  // Placed from the right: Reset first, so the row reads in its list order from the left.
  if (chipAt("##reset", 81, "Reset", true, right, top)) {
    if (section == "adjust") look["adj"] = lookGroupDefaults("adj");
    else if (section == "key") resetKey(look);
    else if (section == "cc") resetCorrection(look);
    else if (section == "effects") {
      look["effects"] = json::array();
      // The list is now empty, so a kept id would point at an effect that is gone.
      memory.selectedEffectId.clear();
    } else look["pos"] = lookGroupDefaults("pos");
    changed();
  }
  if (section == "position") {
    if (tab == "portrait") return false;
    // The chip call stands first in the condition so that it is drawn even with nothing copied; a
    // click then does nothing.
    if (chipAt("##paste", 38, "Paste position", true, right, top) && memory.positionClipboard.is_object()) {
      look["pos"] = memory.positionClipboard;
      changed();
    }
    if (chipAt("##copy", 66, "Copy position", true, right, top)) memory.positionClipboard = lookGroup(look, "pos");
    return false;
  }
  if (section != "cc") return false;
  // The click is held until the end so the rest of the row is still drawn in that frame.
  const bool autoClicked = chipAt("##auto", 52, "Auto", false, right, top);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Sets lift and gain from the picture now");
  float width = 0;
  if (correctionSwitch(look, right, top, width)) changed();
  right -= width + u(6);
  const float w = chipButtonWidth("Test bars", true);
  ImGui::SetCursorScreenPos(ImVec2(right - w, top + u(7)));
  // The bars flag lives in memory, not in look, so changed is not called.
  if (chipButton("##bars", 65, "Test bars", false, memory.testBarsOn, 26, true)) memory.testBarsOn = !memory.testBarsOn;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Colour bars through these settings, on this preview only (never on air)");
  return autoClicked;
}

}  // namespace tavonel::ui
