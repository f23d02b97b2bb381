/*
 * Paints the whole view straight into the current window's draw list, with invisible buttons laid
 * over the parts that can be clicked. One call goes from the title bar through the two tabs and
 * Close to the body. The tab click is handled before the body is chosen, so a new tab shows its
 * body in the same frame. The chosen tab and the deck's drags live in the caller's ControlMemory,
 * and the rest is read from or written to AppState.
 */
#include "app/mainwindow/control_view.h"

#include <imgui.h>

#include <cmath>
#include <string>

#include "app/mainwindow/multiview.h"
#include "app/mainwindow/switcher_view.h"
#include "app/mainwindow/view_draw.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

using kit::tokens;

namespace units = kit::units;
using kit::units::u;
using view_draw::text;

}  // namespace

// Rounding keeps the box on a whole pixel: x 100, w 801 and boxWidth 200 give 400.5, which becomes
// 401. A box wider than the view starts left of x.
float controlTabBoxX(float x, float w, float boxWidth) { return std::round(x + (w - boxWidth) / 2); }

void simpleView(AppState& app, const SwitcherFrame& frame, ControlMemory& memory, ImVec2 pos, float w, float h) {
  int& controlTab = memory.tab;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x = pos.x, y = pos.y, bar = u(42);
  dl->AddRectFilled(pos, ImVec2(x + w, y + h), kit::colour(tokens.bg2));
  dl->AddRectFilled(pos, ImVec2(x + w, y + bar), kit::colour(tokens.bg));
  dl->AddLine(ImVec2(x, y + bar - 1), ImVec2(x + w, y + bar - 1), kit::colour(tokens.line), 1);
  const ImVec2 c(x + u(26), y + u(21));
  dl->AddTriangleFilled(ImVec2(c.x - u(7), c.y - u(9)), ImVec2(c.x + u(10), c.y), ImVec2(c.x - u(7), c.y + u(9)),
                        kit::colour(tokens.primary));

  ImFont* titleFont = units::font(kit::fonts().interSemiBold13);
  ImFont* lineFont = units::font(kit::fonts().interRegular11);
  // Centres the two text lines as one block: with font sizes 13 and 11 and a scale of 1, (42 - 26)
  // / 2 puts the title 8 below the top.
  const float blockTop = y + (bar - (titleFont->FontSize + lineFont->FontSize + u(2))) / 2;
  text(titleFont, ImVec2(x + u(50), blockTop), kit::colour(tokens.text), tr("Tavonel Control"));
  text(lineFont, ImVec2(x + u(50), blockTop + titleFont->FontSize + u(2)), kit::colour(tokens.textDim),
       tr("Live switcher and mixer at a glance"));

  // Tabs.
  ImFont* tabFont = units::font(kit::fonts().interMedium13);
  const char* labels[2] = {"Switcher", "Audio"};
  float tabW[2];
  for (int i = 0; i < 2; ++i) tabW[i] = units::textWidth(tabFont, tr(labels[i])) + u(28);
  // The extra 6 units are three gaps of 2: left of the first tab, between the tabs and right of
  // the second.
  const float boxW = tabW[0] + tabW[1] + u(6);
  const ImVec2 box(controlTabBoxX(x, w, boxW), y + u(6));
  dl->AddRectFilled(box, ImVec2(box.x + boxW, box.y + u(30)), kit::colour(tokens.bg2), u(6));
  for (int i = 0; i < 2; ++i) {
    const ImVec2 t0(i == 0 ? box.x + u(2) : box.x + u(2) + tabW[0] + u(2), box.y + u(2));
    // Both tabs use the same button name, so the pushed number is what keeps their ImGui ids
    // apart.
    ImGui::PushID(5000 + i);
    ImGui::SetCursorScreenPos(t0);
    if (ImGui::InvisibleButton("##swtab", ImVec2(tabW[i], u(26)))) controlTab = i;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const bool selected = controlTab == i;
    if (selected) dl->AddRectFilled(t0, ImVec2(t0.x + tabW[i], t0.y + u(26)), kit::colour(tokens.raise), u(4));
    text(tabFont, ImVec2(t0.x + u(14), t0.y + (u(26) - tabFont->FontSize) / 2),
         kit::colour(selected || hovered ? tokens.text : tokens.textDim), tr(labels[i]));
  }

  // Close.
  const float closeW = units::textWidth(tabFont, tr("Close")) + u(12);
  const ImVec2 c0(x + w - u(12) - closeW, y + u(8));
  ImGui::SetCursorScreenPos(c0);
  // Clearing the flag does not end this call; the body below is still drawn for the current frame.
  if (ImGui::InvisibleButton("##swclose", ImVec2(closeW, u(26)))) app.simpleViewOn = false;
  const bool closeHovered = ImGui::IsItemHovered();
  if (closeHovered) ImGui::SetTooltip("%s", tr("Back to edit mode").c_str());
  text(tabFont, ImVec2(c0.x + u(6), c0.y + (u(26) - tabFont->FontSize) / 2),
       kit::colour(closeHovered ? tokens.text : tokens.textDim), tr("Close"));

  // Body.
  if (controlTab == 0) {
    // The deck's drag memory is handed on only here, so it stays untouched while Audio is shown.
    multiview(app, frame, memory.deck, ImVec2(x, y + bar), w, h - bar);
    return;
  }
  ImFont* head = units::font(kit::fonts().interSemiBold16);
  ImFont* sub = units::font(kit::fonts().interRegular12);
  const float headTop = y + bar + u(8);
  text(head, ImVec2(x + u(10), headTop), kit::colour(tokens.text), tr("Audio Mixer"));
  text(sub, ImVec2(x + u(10), headTop + head->FontSize + u(4)), kit::colour(tokens.textDim),
       tr("Channel faders, mute and AUTO \xe2\x80\x94 same mix as edit mode"));
  const float top = headTop + head->FontSize + u(4) + sub->FontSize + u(8);
  const float boardH = y + h - u(10) - top;
  dl->AddRectFilled(ImVec2(x + u(10), top), ImVec2(x + w - u(10), top + boardH), kit::colour(tokens.bg));
  // Without a mixer or its board function the empty panel remains. The callback holds app by
  // reference, so it must not outlive app.
  if (frame.mixer && frame.mixer->board)
    frame.mixer->board(app, [&app](const std::string& request) { app.requests.open(request); },
                       ImVec2(x + u(10), top), w - u(20), boardH);
}

}  // namespace tavonel::ui
