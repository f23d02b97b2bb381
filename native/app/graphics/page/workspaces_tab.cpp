// The Workspaces tab of the editor's side panel: "New workspace" and the saved workspaces, the one
// being edited marked, with its state (not saved, unsaved changes).
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/editor_page.h"
#include "app/graphics/ui/page_widgets.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"

namespace tavonel::ui {

using kit::tokens;
using nlohmann::json;

namespace {

float u(float units) { return units * kit::scale; }
ImFont* orDefault(ImFont* f) { return f ? f : ImGui::GetFont(); }

std::string nameOf(const json& w) {
  const auto it = w.find("name");
  return it != w.end() && it->is_string() ? it->get<std::string>() : std::string("Workspace");
}

void row(GraphicsPage& page, ImVec2 p, float w, const json& ws, const std::string& state, bool current,
         bool clickable) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float h = u(40);
  ImGui::SetCursorScreenPos(p);
  const bool pressed = ImGui::InvisibleButton("##row", ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 q(p.x + w, p.y + h);
  if (current)
    dl->AddRectFilled(p, q, kit::colour(tokens.raise));
  else if (hovered)
    dl->AddRectFilled(p, q, kit::colour(tokens.panel2));
  ImFont* f = orDefault(kit::fonts().interMedium13);
  ImFont* small = orDefault(kit::fonts().interRegular11);
  const std::string name = ellipsize(f, nameOf(ws), w - u(20));
  dl->AddText(f, f->FontSize, ImVec2(p.x + u(10), p.y + u(5)), kit::colour(tokens.text), name.c_str());
  const float slot = static_cast<float>(graphics::gfxNum(ws, "slot", 0));
  std::string sub = slot >= 1 ? tr("Slot ") + std::to_string(static_cast<int>(slot)) : tr("No slot");
  if (!state.empty()) sub += " \xc2\xb7 " + tr(state);
  dl->AddText(small, small->FontSize, ImVec2(p.x + u(10), p.y + u(23)),
              kit::colour(state.empty() ? tokens.textFaint : tokens.warn), sub.c_str());
  if (pressed && clickable) graphics::selectWorkspace(page.editor, ws, false);
}

}  // namespace

void drawWorkspacesTab(GraphicsPage& page, PageContext& ctx, float left, float top, float bottom) {
  graphics::GraphicsEditorState& ed = page.editor;
  const float x = left + u(10), w = u(270);
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  if (iconTextButton("##wsnew", 1, tr("New workspace"), 0, false, w, true, true)) {
    graphics::newWorkspace(ctx.app, ed);
    page.sideTab = 1;
  }
  tourTarget("wsNew", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Start an empty workspace, then add items from the Library").c_str());

  const float listTop = top + u(32) + u(12), listBottom = bottom - u(50) - u(10);
  ImGui::SetCursorScreenPos(ImVec2(x, listTop));
  if (ImGui::BeginChild("##wslist", ImVec2(w, std::max(u(10), listBottom - listTop)), false)) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImVec2 p = ImGui::GetCursorScreenPos();
    const float rw = ImGui::GetContentRegionAvail().x;
    int n = 0;
    if (ed.isNew && ed.workingCopy.is_object()) {
      ImGui::PushID(n++);
      row(page, p, rw, ed.workingCopy, "not saved", true, false);
      ImGui::PopID();
      p.y += u(42);
    }
    for (json* ws : graphics::listWorkspaces(ctx.app)) {
      const bool current = !ed.isNew && ws->value("id", "") == ed.editedWorkspaceId && !ed.editedWorkspaceId.empty();
      ImGui::PushID(n++);
      row(page, p, rw, current && ed.workingCopy.is_object() ? ed.workingCopy : *ws,
          current && ed.dirty ? "unsaved changes" : "", current, !current);
      ImGui::PopID();
      p.y += u(42);
    }
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(1, 1));
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
}

}  // namespace tavonel::ui
