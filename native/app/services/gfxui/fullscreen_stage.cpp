// The full-screen stage: one stage, letterboxed to 16:9 on black, on a window that covers the main
// window's display; closed by a double-click, by Escape while it has the keyboard, by its page's
// button and when its page stops drawing it.
#include "app/services/gfxui/gfxui.h"

#include <algorithm>
#include <cstdlib>

#include <imgui_internal.h>

#include "app/ui/kit/theme.h"

namespace tavonel::ui {

// Read once, at the first call; a later change of the environment has no effect while the program
// runs.
bool stageBackgroundMode() {
  static const bool on = [] {
    const char* v = std::getenv("TAVONEL_BACKGROUND");
    return v && v[0] == '1';
  }();
  return on;
}

// Full width is tried first, and height decides when that is too tall: 2560 x 1080 would need
// 1440, so the stage becomes 1920 x 1080 with 320 left on each side. In 1920 x 1200 the width
// fits, leaving 60 above and below.
Letterbox letterbox(ImVec2 a, ImVec2 b) {
  const float w = b.x - a.x, h = b.y - a.y;
  float sw = w, sh = w * 9.0f / 16.0f;
  if (sh > h) {
    sh = h;
    sw = h * 16.0f / 9.0f;
  }
  const ImVec2 p(a.x + (w - sw) / 2, a.y + (h - sh) / 2);
  return {p, ImVec2(p.x + sw, p.y + sh)};
}

// Insets are taken from each edge, so on a 1920 x 1080 stage the outer box starts at 96, 54 and
// the inner one at 192, 108.
void drawStageGuides(ImDrawList* dl, ImVec2 a, ImVec2 b) {
  const float w = b.x - a.x, h = b.y - a.y;
  drawDashedRect(dl, ImVec2(a.x + w * 0.05f, a.y + h * 0.05f), ImVec2(b.x - w * 0.05f, b.y - h * 0.05f),
                 kit::colour(0xffffff, 0.35f), 3, 3);
  drawDashedRect(dl, ImVec2(a.x + w * 0.10f, a.y + h * 0.10f), ImVec2(b.x - w * 0.10f, b.y - h * 0.10f),
                 kit::colour(0xFFC800, 0.45f), 3, 3);
}

void drawFullscreenStage(StageWindow* own, const char* name, bool& open, const StagePainter& painter, bool showGuides) {
  const bool background = stageBackgroundMode();
  // A true begin must be matched by the end call at the bottom, so no return may be added between
  // them.
  const bool separate = own && own->begin(name, background);
  // Without this check a stage whose window was taken away would reappear over the main window.
  // Nothing has been pushed yet, so returning here leaves ImGui's stacks balanced.
  if (!separate && own && own->takeGoneFromOutside()) {
    open = false;
    return;
  }
  ImVec2 placePos(0, 0), placeSize = ImGui::GetIO().DisplaySize;
  if (!separate) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    placePos = vp->Pos;
    placeSize = vp->Size;
  }
  const std::string title = std::string("Graphics stage###") + name;
  // ImGui knows the name only after the first Begin, so focus is asked for once, not on every
  // frame.
  if (!ImGui::FindWindowByName(title.c_str()) && !background) ImGui::SetNextWindowFocus();
  ImGui::SetNextWindowPos(placePos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(placeSize, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::colourVec(0x000000, 1.0f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin(title.c_str(), nullptr, flags)) {
    const ImVec2 a = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const ImVec2 b(a.x + size.x, a.y + size.y);
    const Letterbox stage = letterbox(a, b);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Keeps the painter and the guides off the black bars.
    dl->PushClipRect(stage.min, stage.max, true);
    if (painter) painter(dl, stage.min, stage.max);
    if (showGuides) drawStageGuides(dl, stage.min, stage.max);
    dl->PopClipRect();
    ImGui::SetCursorScreenPos(a);
    // Covers the bars too, so a double-click there also closes the stage. ImGui asserts on a
    // zero-sized button, hence the minimum of one pixel.
    ImGui::InvisibleButton("##fsarea", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) open = false;
    if (ImGui::IsWindowFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) open = false;
  }
  // End is due even when Begin returned false. The pops must come before the stage window's end,
  // which switches back to the other context, because the styles were pushed in this one.
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (separate) own->end();
}

}  // namespace tavonel::ui
