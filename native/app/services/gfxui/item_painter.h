#pragma once
// The editor's own drawing of workspace items, for when the renderer has no picture of them: a still
// sketch of where an item sits and roughly how it looks, drawn into an ImGui draw list, or (drawing
// off) only the item's box on the 1920 x 1080 stage, for hit testing and snapping. Boxes the renderer
// measured win over the local ones.
//
//   drawItem (painter, item, view, draw, opacity)    an item with its placement (dx, dy, scale about
//                                                    its own centre); its box in stage units
//   placedAsRendered (box, dx, dy, scale)            a box the renderer measured, placed as it draws
//   parseColour (text, rgba)                         a colour text of an item or a template
//   paintWorkspace (painter, workspace, min, max, opacity)   a whole graphic fitted into a screen
//                                                    rectangle (16:9, centred), its visible items back
//                                                    to front, clipped to the rectangle
//
// How one item kind or template part is painted is the painters' own (item_parts.h).
//
// Interface thread only.
#include <functional>
#include <map>
#include <string>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/models/graphics/document.h"
#include "app/models/graphics/on_air_data.h"
#include "app/pages/page_host.h"
#include "app/services/gfxui/pictures.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

using graphics::StageView;

struct ItemBox {
  float x = 0, y = 0, w = 0, h = 0;
  bool valid = false;
};

// What the painter reads besides the item; it owns nothing.
struct ItemPainter {
  const AppState* app = nullptr;                              // the inputs picture-in-picture shows
  std::function<SourceView(const std::string&)> sourceView;   // their pictures; empty: none
  PictureContext pictures;                                    // logo and image textures; empty: none
  const std::map<std::string, ItemBox>* rendererBoxes = nullptr;  // by item id, as the renderer measured
  ImDrawList* list = nullptr;
  std::string graphicId;  // the graphic whose items are drawn, whose live data fills their fields too
  const graphics::OnAirData* onAir = nullptr;  // what the on-air pages show; null: nothing live
};
// A page's painter, with the pictures and what is on air as its drawer keeps them.
ItemPainter itemPainter(const PageContext& page, ImDrawList* list, PictureCache* pictures,
                        const graphics::OnAirData* onAir);

// The item's box on the stage as placed by its dx, dy and scale; an item the renderer measured (the
// painter's rendererBoxes, taken where the item's own fields put it) is placed as the renderer draws it.
ItemBox drawItem(const ItemPainter& painter, const nlohmann::json& item, const StageView& view, bool draw,
                 float opacity);
// A box the renderer measured, placed as the renderer places what it draws: moved by dx, dy and scaled
// about the stage's centre.
ItemBox placedAsRendered(const ItemBox& measured, float dx, float dy, float scale);

void paintWorkspace(const ItemPainter& painter, const nlohmann::json& workspace, ImVec2 min, ImVec2 max,
                    float opacity);

bool parseColour(std::string text, float out[4]);

}  // namespace tavonel::ui
