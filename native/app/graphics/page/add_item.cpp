/*
 * Turns a library entry into an item of the workspace being edited, creating a workspace when none
 * is open. The item goes into the working copy, or into the pending workspace while deferredAction
 * is 1. The first item may also give the workspace its name and duration. The change stays in the
 * editor state, marked dirty, until it is saved.
 */
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "app/graphics/page/editor_page.h"
#include "app/models/graphics/document.h"
#include "app/models/graphics/templates.h"
#include "app/session/app_state.h"
#include "app/shell/notice.h"

namespace tavonel::ui {

using graphics::gfxBool;
using graphics::gfxNum;
using nlohmann::json;

namespace {

bool endsInDigit(const std::string& s) { return !s.empty() && s.back() >= '0' && s.back() <= '9'; }

// A name the editor gave the workspace itself, so its first item may name it instead.
bool defaultWorkspaceName(const std::string& name) {
  // "Workspace" and "Workspace 12" count as default names, "Workspace News" does not.
  return name == "Workspace" || (name.size() > 9 && name.rfind("Workspace ", 0) == 0 && endsInDigit(name));
}

}  // namespace

void addToWorkspace(GraphicsPage& page, AppState& app, const json& entry) {
  graphics::GraphicsEditorState& ed = page.editor;
  if (gfxBool(entry, "error", false)) return;
  if (!ed.workingCopy.is_object() && ed.deferredAction != 1) graphics::newWorkspace(app.setup, ed);
  const bool pending = ed.deferredAction == 1;
  json& target = pending ? ed.pendingWorkspace : ed.workingCopy;
  // Looking up "layers" by key needs an object; nlohmann::json throws on a number, string or
  // array.
  if (!target.is_object()) target = json::object();
  if (!target["layers"].is_array()) target["layers"] = json::array();

  // The item gets a fresh id from the editor, so adding the same entry twice gives two separate
  // items.
  json item = graphics::builtinTemplates(entry, [&ed] { return graphics::newGraphicId(ed); });
  item["slot"] = nullptr;
  item["duration"] = 0;
  const std::string base = item.contains("name") && item["name"].is_string() ? item["name"].get<std::string>() : "Item";
  item["name"] = graphics::uniqueItemName(ed, base.empty() ? std::string("Item") : base);
  if (item.value("type", "") == "pip" && !app.inputs.empty()) item["inputId"] = app.inputs.front().id;

  json& layers = target["layers"];
  const std::string type = item.value("type", "");
  // Shapes and full-screen templates go to the front of the array, behind the rest, so they do not
  // cover items already there.
  const bool atBack = type == "shape" || (type == "template" && gfxBool(item.value("tpl", json::object()), "fullscreen", false));
  // The id and name are copied out now because item is moved into the layers below.
  const std::string itemId = item.value("id", "");
  const std::string itemName = item["name"].get<std::string>();
  if (atBack)
    layers.insert(layers.begin(), std::move(item));
  else
    layers.push_back(std::move(item));

  if (layers.size() == 1) {
    const std::string name = target.contains("name") && target["name"].is_string() ? target["name"].get<std::string>() : "";
    if (defaultWorkspaceName(name)) target["name"] = graphics::uniqueWorkspaceName(app.setup, itemName);
    if (gfxNum(target, "duration", 0) == 0 && entry.contains("def")) {
      const double holdMs = gfxNum(entry["def"], "holdMs", 0);
      // Milliseconds become seconds rounded to a tenth: 5240 gives 52.4, rounds to 52, and ends as
      // 5.2. A duration already set is kept.
      if (holdMs > 0) target["duration"] = std::round(holdMs / 100.0) / 10.0;
    }
  }

  ed.dirty = true;
  ++ed.revision;
  ed.selectedItemId = itemId;
  // The pending workspace has its own dirty flag and selection, which must follow the ones above.
  if (pending) {
    ed.pendingDirty = true;
    ed.pendingSelectItemId = itemId;
  }
  const std::string wsName = target.contains("name") && target["name"].is_string() ? target["name"].get<std::string>() : "";
  postNotice(app.notices, "", 1,
             "Added \"" + itemName + "\" to \"" + wsName + "\" \xe2\x80\x94 press Save to send it to the switcher", "",
             4.0f);
}

}  // namespace tavonel::ui
