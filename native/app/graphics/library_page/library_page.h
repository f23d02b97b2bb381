#pragma once
// The graphics library page ("graphics-library"): every graphic of the library in a filtered sidebar,
// the selected one playing on a preview stage (or every one as a tile in the overview), with replay,
// play out, loop, preview speed, stage background, safe areas, full screen and Add to the open workspace.
//
//   drawGraphicsLibrary (state, context)   one frame of the page
//   libraryCounts (app)                    the sidebar's counts line
//   libraryStageSize (area, caption)       the preview stage fitted into the main area
//   overviewColumns (width)                the overview grid's columns and tile width
//   drawStageBackground (...)              one of the six stage backgrounds
//   libraryMotionText (entry)              "slide 500ms · motion" under the stage
//   libraryRenderRequest (state, frame)    what the renderer's "library" view is to show this frame; moves
//                                          the one-shot command out
//
// The moving picture comes from the renderer's "library" view through the `renderer` fields, which the
// page writes and the frame loop reads between frames. Interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/models/graphics/catalogue.h"
#include "app/models/graphics/on_air_data.h"
#include "app/services/gfxui/gfxui.h"
#include "app/services/renderer/renderer.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct PageContext;

// What the page and the renderer's library view exchange.
struct LibraryBridge {
  int libraryLastDrawnFrame = -10;
  bool libraryFullScreen = false;
  nlohmann::json libraryTemplate;  // the previewed entry's sample item
  std::string libraryTemplateId;
  int64_t libraryRevision = 0;
  bool libraryLoop = true;
  int librarySpeedIndex = 2;  // 0.25x, 0.5x, 1x
  std::string libraryCommand;  // one-shot
  bool libraryEditorMode = false;
  int libraryStage = 1;  // the background the renderer chose for Auto, 1..6
  std::string libraryStageReason;
  ImTextureID libraryPicture = nullptr;  // the view's picture when it shows the previewed entry
  ImDrawCallback pictureBlendState = nullptr;
};

struct GraphicsLibraryState {
  std::string libraryFilter;
  std::string librarySelectedId;
  bool libraryOverview = false;
  bool librarySafeAreas = false;
  int libraryBackground = 0;  // 0 Auto, 1 News studio, 2 Game scene, 3 Dark, 4 Transparent, 5 Light, 6 Chroma green
  double libraryStartTime = -1;
  std::vector<std::pair<std::string, double>> libraryStageCommands;
  LibraryBridge renderer;
  StageWindow* stageWindow = nullptr;  // the full-screen stage's own window; none: over the main window
  const graphics::OnAirData* onAir = nullptr;  // what the on-air pages show; none: nothing live
  PictureCache pictures;                       // the logos and images the page drew
  graphics::LibrarySamples samples;            // the entries' sample items
  // Adds the entry to the workspace open in the graphics editor (unset: Add does nothing but ask for
  // the editor page).
  std::function<void(AppState&, const nlohmann::json& entry)> addToWorkspace;
  // The overview's tiles from the renderer's thumbnail sheet: the background a tile was answered with,
  // and the drawing of a ready cell (false: not ready, the tile is painted here). Unset: painted here.
  std::function<std::string(const std::string& key)> thumbnailAnswer;
  std::function<bool(ImDrawList*, const std::string& key, const nlohmann::json& item, ImVec2 min, ImVec2 max,
                     bool editorMode)>
      drawThumbnail;
};

struct LibraryCounts {
  int templates = 0, withMotion = 0, builtIn = 0;
};
LibraryCounts libraryCounts(const AppState& app);
std::string libraryCountsLine(const LibraryCounts& counts);

struct StageSize {
  float w = 0, h = 0;
};
StageSize libraryStageSize(float areaWidth, float areaHeight, float caption);

struct OverviewGrid {
  int columns = 1;
  float tile = 0;
};
OverviewGrid overviewColumns(float contentWidth);

void drawStageBackground(ImDrawList* list, ImVec2 min, ImVec2 max, int background, float checkerCell);
std::string libraryMotionText(const nlohmann::json& entry);
// The stage commands of a TAVONEL_GFXLIB_STAGE value; none when it is longer than 255 characters.
std::vector<std::pair<std::string, double>> libraryStageSchedule(const std::string& value);
void runLibraryStageCommand(GraphicsLibraryState& state, const std::string& command);

// The library's preview stage asks for its view as the editor's stage does.
using LibraryViewRequest = renderer::EditorViewWish;
LibraryViewRequest libraryRenderRequest(GraphicsLibraryState& state, int frameCount);

void drawGraphicsLibrary(GraphicsLibraryState& state, PageContext& context);

}  // namespace tavonel::ui
