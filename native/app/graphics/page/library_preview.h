#pragma once
// A library card's preview: the renderer's thumbnail of the entry's sample item when its cell is ready,
// else the sample item painted here on a checkerboard, zoomed to its content unless it fills the stage.
//
//   previewView (box, fullscreen, min, max)   the stage view the local painting uses
//   drawLibraryCardPreview (thumbnails, samples, painter, entry, min, max, cell)   no sheet: always
//                                             painted here; the sample item from the page's samples
//
// Interface thread only.
#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/models/graphics/catalogue.h"
#include "app/services/gfxui/gfxui.h"

namespace tavonel::ui {

StageView previewView(const ItemBox& box, bool fullscreen, ImVec2 min, ImVec2 max);
void drawLibraryCardPreview(ThumbnailSheet* thumbnails, graphics::LibrarySamples& samples, const ItemPainter& painter,
                            const nlohmann::json& entry, ImVec2 min, ImVec2 max, float cell);

}  // namespace tavonel::ui
