#pragma once
// The stage column of the graphics editor: the workspace on its chosen background, as the renderer
// drew it when the bridge has its picture, else painted here item by item.
//
//   stageRect (min, max)                 the largest 16:9 rectangle centred in the column
//   paintStageBackground (list, index, min, max)   the stage background table, 1 to 7 (0: "Auto",
//                                        drawn as the background the renderer proposed, News studio
//                                        until it does)
//   drawStageColumn (page, ctx, min, max)
//
// Interface thread only.
#include <imgui.h>

#include "app/graphics/page/editor_page.h"

namespace tavonel::ui {

struct StageRect {
  ImVec2 min, max;
};
StageRect stageRect(ImVec2 min, ImVec2 max);
void paintStageBackground(ImDrawList* list, int index, ImVec2 min, ImVec2 max);
void drawStageColumn(GraphicsPage& page, PageContext& ctx, ImVec2 min, ImVec2 max);

}  // namespace tavonel::ui
