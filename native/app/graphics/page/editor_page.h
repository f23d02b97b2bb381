#pragma once
// The graphics editor page ("graphics"): the workspace being edited, the side panel with its
// Workspaces and Library tabs, the stage column and the properties column.
//
//   drawGraphics (page, ctx)             one frame of the page: the "workspace" page intent, a vanished
//                                        or requested workspace, the automatic opening of the first
//                                        listed one, the timed stage commands, then the three columns;
//                                        loads and closes asked for meanwhile run at the end
//   addToWorkspace (page, app, entry)    a library entry as a new item of the workspace being edited
//                                        (one made when none is open), placed, named, selected, with
//                                        the notice that it still has to be saved
//   parseStageCommands (text)            "command@seconds" pieces; pieces without "@" are dropped
//   runStageCommand (page, command)      loop, fullscreen, open-/close-, bgN, speedN, else a one-shot
//   readBoundedEnv (name, max)           an environment value, none when unset or longer than max
//
// The page state lives for the run and is never saved; closing the page window keeps it all.
// Interface thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/graphics/page/properties_state.h"
#include "app/graphics/page/renderer_link.h"
#include "app/models/graphics/catalogue.h"
#include "app/models/graphics/document.h"
#include "app/models/graphics/on_air_data.h"
#include "app/pages/page_host.h"
#include "app/services/gfxui/gfxui.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct StageCommand {
  std::string command;
  double delay = 0;  // seconds after the page's first draw
};

// What a press on the stage started, kept while the button is held.
struct CanvasEdit {
  std::string selectedPartId;  // a part of the selected template item; empty: the whole graphic
  int handle = -1;             // the handle being dragged (0 top-left, clockwise to 7 left)
  bool freeResize = false, passed = false;
  ItemBox startBox;
  float startScale = 1, startDx = 0, startDy = 0;
  ImVec2 startMouse;
  bool moving = false;
  float moveDx = 0, moveDy = 0;
  ImVec2 moveMouse;
  int partMode = 0;  // 1 move, 2 scale
  ImVec2 partMouse, partCentre;
  float partDx = 0, partDy = 0, partScale = 1;
  // Where the stage was drawn last (screen pixels, and screen pixels per stage pixel).
  ImVec2 stageMin;
  float stageScale = 0;
};

struct GraphicsPage {
  graphics::GraphicsEditorState editor;
  int sideTab = 0;  // 0 Workspaces, 1 Library
  std::string librarySearch;
  // The entry the graphics library page shows (its eye on a card sets it).
  std::string librarySelectedId;
  double stageStartTime = -1;
  std::vector<StageCommand> stageCommands;
  bool envRead = false;
  int64_t editorLastDrawnFrame = -1;
  // The stage: what the timed commands and the toolbar set, and the renderer bridge sends.
  bool editorLoop = false;
  bool editorFullScreen = false;
  StageWindow* stageWindow = nullptr;  // the full-screen stage's own window; none: over the main window
  ThumbnailSheet* thumbnails = nullptr;  // the renderer's thumbnail sheet; none: thumbnails painted here
  graphics::OnAirData* onAir = nullptr;  // what the on-air pages show; none: nothing live in the drawing
  PictureCache pictures;                 // the logos and images the page drew
  graphics::LibrarySamples librarySamples;  // the Library tab's sample items
  int stageBackground = 5;   // 0..7
  int editorSpeedIndex = 2;  // 0..2: 0.25, 0.5, 1
  std::string editorCommand;  // one-shot, moved out by the bridge
  GraphicsBridgeState bridge;
  // The Workspaces list.
  std::string renameWorkspaceId, renameText;
  bool renameFocused = false;  // the rename field has had the keyboard
  std::string armedDeleteId;   // a delete button clicked once, at armedDeleteAt (interface seconds)
  double armedDeleteAt = 0;
  int64_t saveGeneration = 1;  // up with every save: the saved workspaces' thumbnails are drawn again
  // The stage toolbar and canvas.
  bool snapping = true;
  bool guides = true;
  CanvasEdit canvas;
  // The properties column.
  PropertiesState props;
};

inline constexpr size_t kGfxTabEnvMax = 15;
inline constexpr size_t kGfxStageEnvMax = 255;

void drawGraphics(GraphicsPage& page, PageContext& ctx);
void addToWorkspace(GraphicsPage& page, AppState& app, const nlohmann::json& entry);

std::vector<StageCommand> parseStageCommands(const std::string& text);
void runStageCommand(GraphicsPage& page, const std::string& command);
std::optional<std::string> readBoundedEnv(const char* name, size_t max);

// The parts of the page other files draw.
void drawLibraryTab(GraphicsPage& page, PageContext& ctx, float left, float top, float bottom);
void drawWorkspacesTab(GraphicsPage& page, PageContext& ctx, float left, float top, float bottom);

}  // namespace tavonel::ui
