#pragma once
// The feed editor's stage: a header of chips over the input's live picture on a checkerboard, the
// input's shapes drawn over it, picked, moved and sized by corner with the mouse, and the key colour
// taken from a click while the Key card asks for it.
//
//   drawFeedStage (state, input, doc, ctx, origin, width, height)   the stage of one frame
//   fitPicture (stage, aspect)        the picture's rectangle centred in the stage, 16 units in
//   narrowCellUv (view)               the UV part of an atlas cell that the fitted source fills
//   pathRegionShape (shape, a, b)     the outline of a shape's figure into the draw list's path
//   strokeDashedPath (rgb, thickness) the path as a closed dashed outline, 6 units on, 4 off
//   stageDragStep (...)               what one frame of a drag writes into the shape (pure)
#include <string>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/pages/page_host.h"

namespace tavonel {
struct Input;
}

namespace tavonel::ui {

struct PageContext;
struct FeedEditorState;

struct PictureRect {
  float x = 0, y = 0, w = 0, h = 0;
};
PictureRect fitPicture(ImVec2 stageMin, ImVec2 stageMax, float aspect);
SourceView narrowCellUv(SourceView view);
void pathRegionShape(ImDrawList* dl, const std::string& shape, ImVec2 a, ImVec2 b);
void strokeDashedPath(ImDrawList* dl, uint32_t rgb, float thickness);

struct Box {
  float x, y, w, h;
};
// grab -1 moves (by the press's offset in the box), 0..3 move the top-left, top-right, bottom-left or
// bottom-right corner; the box stays on the picture and a corner keeps it at least 0.03 either way.
Box stageDragStep(Box b, int grab, float mx, float my, ImVec2 offset);

void drawFeedStage(FeedEditorState& state, Input& input, nlohmann::json& doc, PageContext& ctx, ImVec2 origin,
                   float width, float height);

}  // namespace tavonel::ui
