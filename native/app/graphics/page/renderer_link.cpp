/*
 * Carries the exchange between the page state and the renderer's editor view, in both directions.
 * Outward, it builds the view's request from the working copy and playback settings and moves out
 * the one-shot command and queued data, so each is handed over once. Inward, it stores the
 * picture, the proposed stage and the measured boxes in the page's bridge state, which the drawing
 * helpers at the end then read.
 */
#include "app/graphics/page/renderer_link.h"

#include <utility>

#include "app/graphics/page/editor_page.h"

namespace tavonel::ui {

using nlohmann::json;

RenderViewRequest editorRenderRequest(GraphicsPage& page, int frameCount) {
  RenderViewRequest r;
  // In frame 100 a page last drawn in frame 99 or 100 counts as shown, one drawn in 98 does not.
  r.shown = page.editorLastDrawnFrame >= frameCount - 1;
  if (!r.shown) page.editorFullScreen = false;
  const graphics::GraphicsEditorState& ed = page.editor;
  r.document = ed.workingCopy.is_object() ? &ed.workingCopy : nullptr;
  r.key = ed.editedWorkspaceId;
  r.revision = ed.revision;
  r.showOtherOnAir = page.bridge.showOtherOnAir;
  r.loop = page.editorLoop;
  r.speed = page.editorSpeedIndex == 0 ? 0.25 : page.editorSpeedIndex == 1 ? 0.5 : 1.0;
  r.command = std::move(page.editorCommand);
  // A moved-from string may still hold text, so it is cleared to keep the command from being sent
  // twice.
  page.editorCommand.clear();
  r.editorMode = true;
  return r;
}

std::vector<EditorDataRequest> takeEditorDataRequests(GraphicsPage& page) {
  std::vector<EditorDataRequest> out = std::move(page.bridge.editorDataRequests);
  page.bridge.editorDataRequests.clear();
  return out;
}

void setEditorPicture(GraphicsPage& page, BridgePicture picture) { page.bridge.editor = picture; }

void setEditorStage(GraphicsPage& page, const std::string& name, const std::string& reason) {
  static const char* const kNames[] = {"program", "studio", "scene", "dark", "checker", "light", "green"};
  for (int i = 0; i < 7; ++i)
    if (name == kNames[i]) page.bridge.editorStage = i + 1;
  // The reason is replaced even when the name is unknown and the number stays.
  page.bridge.editorStageReason = reason;
}

void readRendererGeometry(GraphicsPage& page, const json& geometry) {
  auto& parts = page.bridge.partBoxes;
  auto& boxes = page.bridge.boxes;
  // Both maps are emptied first, so boxes of removed items do not linger and geometry that is no
  // object leaves none.
  parts.clear();
  boxes.clear();
  if (!geometry.is_object()) return;
  const auto str = [](const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
  if (const auto p = geometry.find("__parts"); p != geometry.end() && p->is_object()) {
    for (const auto& [itemId, list] : p->items()) {
      if (!list.is_array()) continue;
      std::vector<PartBox>& out = parts[itemId];
      for (const json& e : list) {
        // A malformed part is skipped alone; the rest of its list is still taken.
        if (!e.is_array() || e.size() != 7 || !e[0].is_string()) continue;
        if (!e[3].is_number() || !e[4].is_number() || !e[5].is_number() || !e[6].is_number()) continue;
        out.push_back({e[0].get<std::string>(), str(e[1]), str(e[2]), e[3].get<float>(), e[4].get<float>(),
                       e[5].get<float>(), e[6].get<float>(), true});
      }
    }
  }
  for (const auto& [id, v] : geometry.items()) {
    // "__parts" was accepted above as an object, so this array test passes over it.
    if (!v.is_array() || v.size() != 4) continue;
    if (!v[0].is_number() || !v[1].is_number() || !v[2].is_number() || !v[3].is_number()) continue;
    boxes[id] = ItemBox{v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>(), true};
  }
}

bool drawEditorPicture(GraphicsPage& page, ImDrawList* list, ImVec2 min, ImVec2 max) {
  const BridgePicture& pic = page.bridge.editor;
  if (!pic.texture || pic.width <= 0 || pic.height <= 0) return false;
  if (pic.blend) list->AddCallback(pic.blend, nullptr);
  list->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(pic.texture)), min, max);
  // Restores the interface's own render state, or whatever is drawn next would be blended like the
  // picture.
  if (pic.blend) list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  return true;
}

const std::map<std::string, ItemBox>* editorBoxes(GraphicsPage& page) {
  return page.bridge.boxes.empty() ? nullptr : &page.bridge.boxes;
}

}  // namespace tavonel::ui
