/*
 * Writes the editor's working copy into the session's graphics list and answers slot questions
 * about both. A save checks the items, settles name and slot, replaces or appends the entry,
 * resolves a slot clash, and only then rebuilds the switcher's list and reports the change. Every
 * slot is read through workspaceSlot, so an unusable value counts as none throughout.
 */
#include "app/graphics/page/saving.h"

#include <string>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/shell/notice.h"

namespace tavonel::ui {

using nlohmann::json;

int workspaceSlot(const json& graphic) {
  if (!graphic.is_object()) return 0;
  const auto it = graphic.find("slot");
  if (it == graphic.end()) return 0;
  // Unsigned values are tested in their own type, as a huge one would turn negative when read as
  // int64_t.
  if (it->is_number_unsigned()) {
    const auto v = it->get<uint64_t>();
    return v >= 1 && v <= kGfxSlots ? static_cast<int>(v) : 0;
  }
  if (!it->is_number_integer()) return 0;
  const auto v = it->get<int64_t>();
  return v >= 1 && v <= kGfxSlots ? static_cast<int>(v) : 0;
}

int graphicIndex(const AppState& app, std::string_view id) {
  if (id.empty()) return -1;
  for (size_t i = 0; i < app.gfxSlots.size(); ++i)
    if (app.gfxSlots[i].graphicId == id) return static_cast<int>(i);
  return -1;
}

bool graphicOnAir(const AppState& app, std::string_view id) {
  const int i = graphicIndex(app, id);
  return i >= 0 && app.gfxSlots[static_cast<size_t>(i)].onAir;
}

bool saveWorkspaceToSwitcher(GraphicsPage& page, PageContext& ctx) {
  graphics::GraphicsEditorState& ed = page.editor;
  AppState& app = ctx.app;
  json& ws = ed.workingCopy;
  if (!ws.is_object()) return false;
  const auto layers = ws.find("layers");
  if (layers == ws.end() || !layers->is_array() || layers->empty()) {
    postNotice(app.notices, Notice{"", 2, "Add at least one item from the Library before saving.", "", 5.0f, -1, ""});
    page.sideTab = 1;
    return false;
  }

  std::string name = ws.contains("name") && ws["name"].is_string() ? ws["name"].get<std::string>() : std::string();
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (name.empty()) name = graphics::uniqueWorkspaceName(app.setup, "Workspace");
  ws["name"] = name;

  json& graphics = graphics::sessionGraphics(app.setup);
  // A slot the switcher cannot show (0, 22, 2.5, a text) is no slot: it is never kept, nor handed on.
  if (workspaceSlot(ws) == 0) {
    ws["slot"] = nullptr;
    if (ed.isNew) {
      // Entry 0 takes the graphics without a slot, so the loop below needs no special case and
      // starts at 1.
      bool held[kGfxSlots + 1] = {};
      for (const json& g : graphics) held[workspaceSlot(g)] = true;
      for (int s = 1; s <= kGfxSlots; ++s)
        if (!held[s]) {
          ws["slot"] = s;
          break;
        }
    }
  }
  const int slot = workspaceSlot(ws);
  int old = 0;
  bool replaced = false;
  for (json& g : graphics) {
    if (!g.is_object() || !g.contains("id") || !g["id"].is_string() || g["id"].get_ref<const std::string&>() != ed.editedWorkspaceId)
      continue;
    // The former slot must be read before the entry is overwritten, because the swap below hands
    // it on.
    old = workspaceSlot(g);
    g = ws;
    replaced = true;
  }
  if (!replaced) graphics.push_back(ws);
  if (slot != 0)
    for (json& g : graphics) {
      if (!g.is_object() || workspaceSlot(g) != slot) continue;
      if (g.contains("id") && g["id"].is_string() && g["id"].get_ref<const std::string&>() == ed.editedWorkspaceId)
        continue;
      // Moving from slot 3 to 5 gives the holder of 5 slot 3. A workspace that had none before
      // leaves that holder without a slot.
      g["slot"] = old != 0 ? json(old) : json(nullptr);
    }
  app.reloadGraphics();
  ed.dirty = false;
  ed.isNew = false;
  // The callback is optional; by now the list is rebuilt and the flags are reset, so it sees the
  // finished save.
  if (ctx.settingsChanged) ctx.settingsChanged("setup");
  ++page.saveGeneration;
  return true;
}

}  // namespace tavonel::ui
