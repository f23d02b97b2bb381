/*
 * Keeps the graphics editor's one open workspace as a JSON copy, and reads the session setup
 * leniently, repairing its shape where needed. Opening a workspace replaces the copy outright, and
 * nothing here writes it back to the setup. While inPageBody is set, a select or close is only
 * noted in the state; runDeferredWorkspaceAction then lowers the flag and carries out the noted
 * action, so it has to run once the body is drawn. New records take their ids from the state's
 * counter and their names from a search for the first free one.
 */
#include "app/models/graphics/document.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <utility>


namespace tavonel::graphics {

using nlohmann::json;

// The stage origin is subtracted before scaling: with stageX 960, zoom 0.5 and screenX 400, x 1060
// gives 100 * 0.5 + 400 = 450.
ScreenPoint stageToScreen(const StageView& v, float x, float y) {
  return {(x - v.stageX) * v.zoom + v.screenX, (y - v.stageY) * v.zoom + v.screenY};
}

json& sessionGraphics(json& setup) {
  // A setup that is not an object is replaced and its content lost, so even a mere question such
  // as workspaceNameTaken can change the setup.
  if (!setup.is_object()) setup = json::object();
  json& g = setup["graphics"];
  if (!g.is_array()) g = json::array();
  return g;
}

std::vector<json*> listWorkspaces(json& setup) {
  std::vector<json*> list;
  for (json& g : sessionGraphics(setup))
    if (g.is_object()) list.push_back(&g);
  const auto sortSlot = [](const json* g) {
    // Slots are cut to whole numbers before comparing: 2.7 sorts as 2, while 0.4 becomes 0 and
    // joins the unslotted ones at 99.
    const double s = std::trunc(gfxNum(*g, "slot", 99));
    return s == 0 ? 99.0 : s;
  };
  std::stable_sort(list.begin(), list.end(), [&](const json* a, const json* b) { return sortSlot(a) < sortSlot(b); });
  return list;
}

std::string newGraphicId(GraphicsEditorState& state) {
  // The counter keeps ids apart within one second: two calls at second 1000 from a fresh state
  // give g1000x0 and g1000x1.
  return "g" + std::to_string(static_cast<long long>(std::time(nullptr))) + "x" + std::to_string(state.graphicIds++);
}

namespace {

bool nameIn(const json& array, std::string_view name) {
  if (!array.is_array()) return false;
  for (const json& o : array)
    if (o.is_object()) {
      const auto it = o.find("name");
      if (it != o.end() && it->is_string() && it->get_ref<const std::string&>() == name) return true;
    }
  return false;
}

// Numbering starts at 2 because the bare base counts as the first. With "Workspace" and "Workspace
// 2" taken the answer is "Workspace 3"; a gap left by a removed name is filled again.
template <class Taken>
std::string firstFree(const std::string& base, Taken taken) {
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace

bool workspaceNameTaken(json& setup, std::string_view name) { return nameIn(sessionGraphics(setup), name); }

std::string uniqueWorkspaceName(json& setup, const std::string& base) {
  return firstFree(base, [&](const std::string& n) { return workspaceNameTaken(setup, n); });
}

bool itemNameTaken(const GraphicsEditorState& state, std::string_view name) {
  // Reading a const json with [] requires the key to exist, so contains has to be asked first.
  return state.workingCopy.is_object() && state.workingCopy.contains("layers") &&
         nameIn(state.workingCopy["layers"], name);
}

std::string uniqueItemName(const GraphicsEditorState& state, const std::string& base) {
  return firstFree(base, [&](const std::string& n) { return itemNameTaken(state, n); });
}

void newWorkspace(json& setup, GraphicsEditorState& state) {
  json ws = {{"id", newGraphicId(state)}, {"type", "workspace"}, {"name", uniqueWorkspaceName(setup, "Workspace")},
             {"slot", nullptr},      {"duration", 0},       {"anim", "fade"},
             {"animMs", 450},        {"dx", 0},             {"dy", 0},
             {"scale", 1},           {"layers", json::array()}};
  selectWorkspace(state, ws, true);
}

void selectWorkspace(GraphicsEditorState& state, const json& workspace, bool isNew) {
  if (!state.inPageBody) {
    loadWorkspace(state, workspace, isNew);
    return;
  }
  // One frame draws one working copy: the page body keeps drawing the copy it began with.
  state.pendingWorkspace = workspace;
  state.pendingIsNew = isNew;
  // Cleared so that a dirty mark or selection meant for an earlier request does not stick to this
  // one.
  state.pendingDirty = false;
  state.pendingSelectItemId.clear();
  state.deferredAction = 1;
}

void loadWorkspace(GraphicsEditorState& state, const json& workspace, bool isNew) {
  state.workingCopy = workspace;
  if (!state.workingCopy.is_object()) state.workingCopy = json::object();
  json& layers = state.workingCopy["layers"];
  if (!layers.is_array()) layers = json::array();
  const auto id = state.workingCopy.find("id");
  state.editedWorkspaceId = id != state.workingCopy.end() && id->is_string() ? id->get<std::string>() : "";
  ++state.revision;
  state.isNew = isNew;
  state.dirty = false;
  state.selectedItemId.clear();
  // Selects the first layer, or nothing when there is none or it has no text id.
  if (!layers.empty() && layers[0].is_object()) {
    const auto first = layers[0].find("id");
    if (first != layers[0].end() && first->is_string()) state.selectedItemId = first->get<std::string>();
  }
}

void closeWorkspace(GraphicsEditorState& state) {
  if (state.inPageBody) {
    state.deferredAction = 2;
    return;
  }
  state.editedWorkspaceId.clear();
  state.workingCopy = nullptr;
  state.isNew = false;
}

void runDeferredWorkspaceAction(GraphicsEditorState& state) {
  // The flag must fall first, or closeWorkspace below would only queue itself again.
  state.inPageBody = false;
  // Taken and reset in one step, so a request runs once even if loading throws.
  const int action = std::exchange(state.deferredAction, 0);
  if (action == 1) {
    loadWorkspace(state, state.pendingWorkspace, state.pendingIsNew);
    // loadWorkspace clears dirty and picks its own selection, so the pending values can only be
    // applied after it.
    if (state.pendingDirty) {
      state.dirty = true;
      ++state.revision;
    }
    if (!state.pendingSelectItemId.empty()) state.selectedItemId = state.pendingSelectItemId;
  } else if (action == 2) {
    closeWorkspace(state);
  }
}

void requestGraphicsWorkspace(GraphicsEditorState& state, const std::string& id) { state.requestedWorkspaceId = id; }

json* findItem(GraphicsEditorState& state, std::string_view id) {
  if (!state.workingCopy.is_object()) return nullptr;
  const auto layers = state.workingCopy.find("layers");
  if (layers == state.workingCopy.end() || !layers->is_array()) return nullptr;
  // The returned pointer leads into the working copy itself and is good only until the layers
  // change or another workspace is loaded.
  for (json& item : *layers)
    if (item.is_object()) {
      const auto it = item.find("id");
      if (it != item.end() && it->is_string() && it->get_ref<const std::string&>() == id) return &item;
    }
  return nullptr;
}

double gfxNum(const json& value, std::string_view key, double fallback) {
  if (!value.is_object()) return fallback;
  const auto it = value.find(key);
  if (it == value.end()) return fallback;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    char* end = nullptr;
    const double n = std::strtod(text.c_str(), &end);
    // No digits read means end never moved: "12px" gives 12, "px" gives the fallback.
    return end == text.c_str() ? fallback : n;
  }
  return fallback;
}

bool gfxBool(const json& value, std::string_view key, bool fallback) {
  if (!value.is_object()) return fallback;
  const auto it = value.find(key);
  return it != value.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::vector<std::string> splitStageCommands(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // "a(1,2),b" gives "a(1,2)" and "b", since the inner comma is met at depth 1. Empty text gives
    // one empty piece.
    if (c == ',' && depth == 0) {
      pieces.push_back(std::move(piece));
      piece.clear();
      continue;
    }
    piece += c;
  }
  pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace tavonel::graphics
