#pragma once
// The graphics workspace document: a workspace is one JSON object of the session's "graphics" array
// (a graphic with "id", "type" "workspace", "name", "slot", "duration", "anim", "animMs", "dx", "dy",
// "scale" and the items in "layers", back to front); an item has "id", "type", "name", "hidden",
// "locked", "slot" (null), "duration" (0), its placement and its kind's own members (item_kinds.h).
// The editor works on a private working copy (GraphicsEditorState) and writes it back when it saves.
//
//   sessionGraphics (setup)           the session's "graphics" array, made an array when it is not one
//                                     (and the setup an object)
//   listWorkspaces (setup)            its objects ordered by slot (no slot, 0 or not a number: 99),
//                                     stable; pointers valid until the array changes
//   newGraphicId (state)              "g<unix seconds>x<the ids the editor gave out so far>"
//   uniqueWorkspaceName (setup, base) / uniqueItemName (state, base)   the base, else "base 2",
//                                     "base 3"... (byte for byte)
//   newWorkspace / selectWorkspace / loadWorkspace / closeWorkspace / runDeferredWorkspaceAction
//                                     open and close the working copy; while the page draws its body
//                                     (inPageBody) a select or close waits for the end of the frame and
//                                     the last one asked wins
//   findItem (state, id)              the working copy's item with that id, or null
//   gfxNum (value, key, default)      a number member, or the number a text member starts with
//   gfxBool (value, key, default)     a boolean member only
//   splitStageCommands (text)         cut at commas outside parentheses, last piece always kept
//   stageToScreen (view, x, y)        stage pixels (1920 x 1080) to the screen
//
// Interface thread only; nothing here is locked.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::graphics {

inline constexpr float kStageWidth = 1920, kStageHeight = 1080;

// Stage pixels to the screen: the stage point (stageX, stageY) is drawn at (screenX, screenY), and one
// stage pixel is `zoom` screen pixels.
struct StageView {
  float screenX = 0, screenY = 0;
  float stageX = 0, stageY = 0;
  float zoom = 1;
};

struct ScreenPoint {
  float x = 0, y = 0;
};

ScreenPoint stageToScreen(const StageView& view, float x, float y);

// The editor's working copy and what waits for the end of the frame. One for the program's life; never
// written to disk. Every change of the working copy sets `dirty` and raises `revision` in the same step.
struct GraphicsEditorState {
  nlohmann::json workingCopy;      // null when no workspace is open
  std::string editedWorkspaceId;   // empty when none
  bool isNew = false;              // made here and not in the session yet
  bool dirty = false;              // changes not saved
  int64_t revision = 1;            // up by one with every load and every change
  std::string selectedItemId;
  std::string requestedWorkspaceId;  // asked for from outside the page, served when it next draws
  bool inPageBody = false;
  nlohmann::json pendingWorkspace;
  bool pendingIsNew = false;
  bool pendingDirty = false;
  std::string pendingSelectItemId;
  int deferredAction = 0;  // 0 none, 1 load the pending workspace, 2 close
  uint64_t graphicIds = 0;  // the graphic and item ids given out
};

// `setup` is the session's setup document (AppState::setup).
nlohmann::json& sessionGraphics(nlohmann::json& setup);
std::vector<nlohmann::json*> listWorkspaces(nlohmann::json& setup);

std::string newGraphicId(GraphicsEditorState& state);
bool workspaceNameTaken(nlohmann::json& setup, std::string_view name);
std::string uniqueWorkspaceName(nlohmann::json& setup, const std::string& base);
bool itemNameTaken(const GraphicsEditorState& state, std::string_view name);
std::string uniqueItemName(const GraphicsEditorState& state, const std::string& base);

// A new workspace record (not in the session) opened as new.
void newWorkspace(nlohmann::json& setup, GraphicsEditorState& state);
void selectWorkspace(GraphicsEditorState& state, const nlohmann::json& workspace, bool isNew);
void loadWorkspace(GraphicsEditorState& state, const nlohmann::json& workspace, bool isNew);
void closeWorkspace(GraphicsEditorState& state);
// At the end of every draw of the page body, also when the draw ends by an exception.
void runDeferredWorkspaceAction(GraphicsEditorState& state);
void requestGraphicsWorkspace(GraphicsEditorState& state, const std::string& id);
// From outside the page (the switcher's graphic cards, the Bible dock): this page request and the
// graphic's id open the page on that workspace when it next draws.
inline constexpr const char* kEditGraphicRequest = "graphics:edit:";

nlohmann::json* findItem(GraphicsEditorState& state, std::string_view id);

double gfxNum(const nlohmann::json& value, std::string_view key, double fallback);
bool gfxBool(const nlohmann::json& value, std::string_view key, bool fallback);

std::vector<std::string> splitStageCommands(std::string_view text);

}  // namespace tavonel::graphics
