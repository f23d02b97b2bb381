#pragma once
// The stage column of the graphics editor: the toolbar (alignment, Reset, snapping, guides, the other
// graphics on air, the background, full screen), the 16:9 stage with the workspace on its background
// (as the renderer drew it when the bridge has its picture, else painted here item by item), the
// editing on the stage, the preview's playback row and the air row.
//
//   stageRect (min, max)                 the largest 16:9 rectangle centred in the area
//   paintStageBackground (list, index, min, max)   the stage background table, 1 to 7
//   paintCanvasLayers (context, list, min, max)    background and design, as the stage and the full-
//                                        screen stage show them
//   toolButton / toolTray                the toolbar's buttons and the trays they sit in
//   alignItem (page, ctx, which) / resetItem (page)   the toolbar's alignment (0..5) and Reset
//   drawStageColumn (page, ctx, min, max)
//   airConditions / itemStatusLine / takeOnAir / sendToPreview / revertWorkspace   the rows under it
//
// Interface thread only.
#include <string>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/graphics/page/editor_page.h"
#include "app/services/gfxui/gfxui.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct StageRect {
  ImVec2 min, max;
};
StageRect stageRect(ImVec2 min, ImVec2 max);
void paintStageBackground(ImDrawList* list, int index, ImVec2 min, ImVec2 max);

struct CanvasLayersContext {
  GraphicsPage& page;
  PageContext& ctx;
  const bool& open;
  const ItemPainter& painter;
  const nlohmann::json& layers;
};
void paintCanvasLayers(const CanvasLayersContext& context, ImDrawList* list, ImVec2 min, ImVec2 max);

bool toolButton(const char* id, int icon, const char* label, const char* tooltip, bool flat, bool active, bool enabled);
void toolTray(ImVec2 topLeft, int n);
// The label of the stage background table's entry (0 reads "Auto · " and the proposal).
std::string stageBackgroundLabel(int index, int proposal);
void alignItem(GraphicsPage& page, PageContext& ctx, int which);
void resetItem(GraphicsPage& page);
void drawStageColumn(GraphicsPage& page, PageContext& ctx, ImVec2 min, ImVec2 max);

struct AirConditions {
  bool open = false, hasItems = false, onAir = false, unsaved = false;
};
AirConditions airConditions(GraphicsPage& page, const AppState& app);
std::string itemStatusLine(const nlohmann::json& item);
void takeOnAir(GraphicsPage& page, PageContext& ctx);
void sendToPreview(GraphicsPage& page, PageContext& ctx);
void revertWorkspace(GraphicsPage& page, PageContext& ctx);
void drawPlaybackRow(GraphicsPage& page, PageContext& ctx, ImVec2 min, float right);
void drawAirRow(GraphicsPage& page, PageContext& ctx, ImVec2 min, float right);

// The stage as the canvas editing sees it this frame.
struct StageGeometry {
  ImVec2 min, max;
  float scale = 1;  // screen pixels per stage pixel
  StageView view;
};
// Editing on the stage; "##canvas" is the item drawn just before.
void runCanvasEditing(GraphicsPage& page, PageContext& ctx, const StageGeometry& stage, const ItemPainter& painter);
int hitHandle(const ItemBox& box, const StageGeometry& stage, ImVec2 mouse);
float snapToLines(float threshold, bool active, float value, const float* lines, int n);
float snapOffset(float threshold, float start, float centre, float end, const float* lines, int n);
ItemBox partBox(GraphicsPage& page, const nlohmann::json& item, const PartBox& part);
std::string pickPartAt(GraphicsPage& page, const nlohmann::json& item, ImVec2 stagePoint);

}  // namespace tavonel::ui
