/*
 * Draws the graphics page once per frame: a side panel with two tabs, the stage in the middle and
 * the properties column on the right. Before drawing, it settles which workspace is being edited,
 * from a creation request, a request by id or the first in the list, and drops references to
 * things that have gone. Timed commands, read once from an environment variable, change the page
 * state ahead of the drawing so that they show in the same frame. Loads and closes that were put
 * off run only after the columns are drawn.
 */
#include "app/graphics/page/editor_page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/properties.h"
#include "app/graphics/page/stage.h"
#include "app/pages/tours.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

// Runs the deferred load or close however the page body is left.
struct DeferredAtEnd {
  GraphicsEditorState& editor;
  ~DeferredAtEnd() { graphics::runDeferredWorkspaceAction(editor); }
};

void readEnvironmentOnce(GraphicsPage& page) {
  if (page.envRead) return;
  // Set before the variable is read, so a missing or unsuitable value is not tried again and the
  // tab the user picks later is left alone.
  page.envRead = true;
  if (auto tab = readBoundedEnv("TAVONEL_GFX_TAB", kGfxTabEnvMax); tab && *tab == "library") page.sideTab = 1;
}

void runDueStageCommands(GraphicsPage& page, double now) {
  // A negative start time marks the first call. Delays count from that frame, not from the start
  // of the program.
  if (page.stageStartTime < 0) {
    page.stageStartTime = now;
    if (auto text = readBoundedEnv("TAVONEL_GFX_STAGE", kGfxStageEnvMax)) page.stageCommands = parseStageCommands(*text);
  }
  for (auto it = page.stageCommands.begin(); it != page.stageCommands.end();) {
    if (now - page.stageStartTime >= it->delay) {
      // Copied because erasing destroys the entry. The command leaves the list before it runs, so
      // it runs once; commands due in the same frame run in list order, whatever their delays.
      const std::string command = it->command;
      it = page.stageCommands.erase(it);
      runStageCommand(page, command);
    } else {
      ++it;
    }
  }
}

void drawSideTabs(GraphicsPage& page, float left, float top) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(left + u(10), top + u(12)), ImVec2(left + u(280), top + u(44)), kit::colour(tokens.bg2));
  // The position in this table is the value of sideTab, so 0 and 1 must keep matching the choice
  // drawGraphics makes between the two panels.
  static const struct {
    const char* label;
    int icon;
  } kTabs[] = {{"Workspaces", 2}, {"Library", 1}};
  ImFont* font = kit::fonts().interMedium13;
  for (int i = 0; i < 2; ++i) {
    const ImVec2 p(left + u(12) + static_cast<float>(i) * (u(132) + u(2)), top + u(14));
    const ImVec2 size(u(132), u(28));
    // Both buttons use the same label, so the pushed index is what keeps their ids apart.
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(p);
    if (ImGui::InvisibleButton("##tab", size)) page.sideTab = i;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    // Read after the button, so a click shows its highlight in the same frame.
    const bool chosen = page.sideTab == i;
    if (chosen) dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), kit::colour(tokens.raise));
    const uint32_t ink = chosen || hovered ? tokens.text : tokens.textDim;
    const std::string label = tr(kTabs[i].label);
    const float labelW = textWidth(font, label);
    const float iconW = u(14), gap = u(6);
    // Icon, gap and label are centred as one group: with 14, 6 and a label of 60 in a tab of 132,
    // the icon starts 26 in.
    const float x0 = p.x + (size.x - (iconW + gap + labelW)) / 2;
    const float cy = p.y + size.y / 2;
    kit::drawIcon(kTabs[i].icon, ImVec2(x0 + iconW / 2, cy), iconW, ink);
    ImFont* f = font ? font : ImGui::GetFont();
    dl->AddText(f, f->FontSize, ImVec2(x0 + iconW + gap, cy - f->FontSize / 2), kit::colour(ink), label.c_str());
  }
}

}  // namespace

std::optional<std::string> readBoundedEnv(const char* name, size_t max) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  // A value that is too long counts as unset rather than being cut short; one of exactly max
  // characters still passes.
  if (std::strlen(value) > max) return std::nullopt;
  return std::string(value);
}

std::vector<StageCommand> parseStageCommands(const std::string& text) {
  std::vector<StageCommand> out;
  for (const std::string& piece : graphics::splitStageCommands(text)) {
    const size_t at = piece.find('@');
    if (at == std::string::npos) continue;
    out.push_back({piece.substr(0, at), std::atof(piece.c_str() + at + 1)});
  }
  return out;
}

void runStageCommand(GraphicsPage& page, const std::string& command) {
  const auto startsWith = [&](const char* prefix) { return command.rfind(prefix, 0) == 0; };
  if (command == "loop") {
    page.editorLoop = !page.editorLoop;
    // Turning the loop on also starts a replay; turning it off clears the pending command.
    page.editorCommand = page.editorLoop ? "replay" : "";
  } else if (command == "fullscreen") {
    page.editorFullScreen = !page.editorFullScreen;
  } else if (startsWith("open-") || startsWith("close-")) {
    // Sections of the page; accepted without effect.
  } else if (startsWith("bg")) {
    // "bg3" picks 3. Numbers outside the range go to the nearest end, and "bg" with no number
    // gives 0.
    page.stageBackground = std::clamp(std::atoi(command.c_str() + 2), 0, 7);
  } else if (startsWith("speed")) {
    // Speeds are counted from 1 in the command and from 0 in the page: "speed2" sets index 1, and
    // "speed9" ends at 2.
    page.editorSpeedIndex = std::clamp(std::atoi(command.c_str() + 5) - 1, 0, 2);
    page.editorCommand = "replay";
  } else {
    // Anything not recognised above is passed on as an editor command unchanged.
    page.editorCommand = command;
  }
}

void drawGraphics(GraphicsPage& page, PageContext& ctx) {
  GraphicsEditorState& ed = page.editor;
  AppState& app = ctx.app;
  if (app.pages.createKind == "workspace") {
    // Cleared before the workspace is made, so one request does not create another on the next
    // frame.
    app.pages.createKind.clear();
    graphics::newWorkspace(app.setup, ed);
  }
  page.editorLastDrawnFrame = ImGui::GetFrameCount();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ctx.width, height = ctx.height;
  readEnvironmentOnce(page);

  std::vector<json*> list = graphics::listWorkspaces(app.setup);
  const auto listed = [&](const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const json* w) { return w->value("id", "") == id; });
  };
  // Closes the editor on a workspace that is no longer in the setup. A new one is exempt, because
  // it need not be in the list yet.
  if (!ed.editedWorkspaceId.empty() && !ed.isNew && !listed(ed.editedWorkspaceId)) {
    ed.editedWorkspaceId.clear();
    ed.workingCopy = nullptr;
  }
  if (!ed.requestedWorkspaceId.empty()) {
    for (json* w : list)
      if (w->is_object() && w->value("id", "") == ed.requestedWorkspaceId) {
        graphics::selectWorkspace(ed, *w, false);
        page.sideTab = 0;
      }
    // Cleared whether or not the id was found, so an unknown id is not looked for on every frame.
    ed.requestedWorkspaceId.clear();
  }
  if (ed.editedWorkspaceId.empty() && !list.empty()) graphics::selectWorkspace(ed, *list.front(), false);
  runDueStageCommands(page, ImGui::GetTime());

  {
    ed.inPageBody = true;
    // The enclosing braces set when this guard ends: after the three columns are drawn, so the
    // working copy is not swapped while they use it, but before the style is popped.
    DeferredAtEnd atEnd{ed};
    // Gives the columns an array of layers to walk even when the document has none or holds
    // something else there.
    if (ed.workingCopy.is_object() && !ed.workingCopy["layers"].is_array()) ed.workingCopy["layers"] = json::array();
    if (ed.workingCopy.is_object() && !ed.selectedItemId.empty() && !graphics::findItem(ed, ed.selectedItemId))
      ed.selectedItemId.clear();

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = origin.x, top = origin.y, bottom = origin.y + height, right = origin.x + width;
    const float sideW = u(290), propsW = u(340);

    // Side panel.
    dl->AddLine(ImVec2(left + sideW - 1, top), ImVec2(left + sideW - 1, bottom), kit::colour(tokens.line), 1.0f);
    tourTarget("gfx-side", ImVec2(left, top), ImVec2(left + sideW, bottom));
    drawSideTabs(page, left, top);
    dl->AddLine(ImVec2(left + u(10), bottom - u(50)), ImVec2(left + u(280), bottom - u(50)), kit::colour(tokens.line),
                1.0f);
    if (page.sideTab == 1)
      drawLibraryTab(page, ctx, left, top + u(54), bottom);
    else
      drawWorkspacesTab(page, ctx, left, top + u(54), bottom);

    // Properties column: its contents are drawn by the properties panels.
    const float propsLeft = right - propsW;
    dl->AddLine(ImVec2(propsLeft, top), ImVec2(propsLeft, bottom), kit::colour(tokens.line), 1.0f);
    tourTarget("gfxProps", ImVec2(propsLeft, top), ImVec2(right, bottom));

    // Stage column.
    const float stageLeft = left + sideW + u(16), stageRight = propsLeft - u(16);
    // The side panel, the properties and the two margins take 290 + 340 + 32 = 662 units; at that
    // width or below there is no room and the stage is left out.
    if (stageRight > stageLeft) drawStageColumn(page, ctx, ImVec2(stageLeft, top + u(12)), ImVec2(stageRight, bottom));

    // The properties column, drawn after the stage so the item it edits is the one the stage picked.
    drawPropertiesColumn(page, ctx, ImVec2(propsLeft, top), ImVec2(right, bottom));

    // The empty item at the bottom makes ImGui count the full page height as content, since moving
    // the cursor alone does not submit anything.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
    ImGui::Dummy(ImVec2(0, 0));
  }
  ImGui::PopStyleVar();
}

}  // namespace tavonel::ui
