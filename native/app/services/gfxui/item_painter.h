#pragma once
// The editor's own drawing of workspace items, for when the renderer has no picture of them: a still
// sketch of where an item sits and roughly how it looks, drawn into an ImGui draw list, or (drawing
// off) only the item's box on the 1920 x 1080 stage, for hit testing and snapping. Boxes the renderer
// measured win over the local ones.
//
//   drawItem (painter, item, view, draw, opacity)    an item with its placement (dx, dy, scale about
//                                                    its own centre); its box in stage units
//   paintItem (painter, type, item, ...)             the same without the placement, by type:
//                                                    "template" part by part, "pip", "logo", the four
//                                                    built-in kinds, "lower", "title", "ticker", "clock",
//                                                    "vset", "comments" (the chat's newest, or samples)
//                                                    and "bible" (the passage shown) as the renderer's
//                                                    host page draws them on air, else a named
//                                                    placeholder
//   paintBuiltinItem (...)                           "shape", "time", "scroll" and "text" only
//   paintTemplateParts (painter, part, values, ...)  one template part ("rect", "text", "clock",
//                                                    "crawl", "image") with the item's restyling of
//                                                    it, growing the item's box; the fields hold the
//                                                    item's own values and its live data row
//   partAttrText / partAttrNumber                    a part attribute with the fields filled in
//   pickItemFont (painter, font, weight)             the interface font an item's text is drawn in
//   clockText (key)                                  "date" "%a %d %b", "time12"/"hm" "%H:%M", else
//                                                    "%H:%M:%S", local time
//   parseColour / parseHexColour                     colour texts of items and templates
//   paintWorkspace (painter, workspace, min, max, opacity)   a whole graphic fitted into a screen
//                                                    rectangle (16:9, centred), its visible items back
//                                                    to front, clipped to the rectangle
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
// The renderer's measurement of an item (not of a workspace), or null.
const ItemBox* rendererBox(const ItemPainter& painter, const nlohmann::json& item, const std::string& type);
ItemBox paintItem(const ItemPainter& painter, const std::string& type, const nlohmann::json& item,
                  const StageView& view, bool draw, float opacity);
ItemBox paintBuiltinItem(const ItemPainter& painter, const std::string& type, const nlohmann::json& item,
                         const StageView& view, bool draw, float opacity);

// `restyle`: the item's restyling of this part ("parts"[part id]: dx, dy, scale, rot, opacity, color,
// size, font, weight), or null for the part as the template has it.
void paintTemplateParts(const ItemPainter& painter, const nlohmann::json& part,
                        const std::map<std::string, std::string>& values, const StageView& view, bool draw,
                        float opacity, ItemBox& box, const nlohmann::json* restyle = nullptr);
// The key of a template part in an item's "parts": its "id", else its place in the template's layers.
std::string templatePartKey(const nlohmann::json& part, size_t index);
std::string partAttrText(const nlohmann::json& part, const std::map<std::string, std::string>& values,
                         const char* name, const std::string& fallback);
double partAttrNumber(const nlohmann::json& part, const std::map<std::string, std::string>& values, const char* name,
                      double fallback);
void growItemBox(ItemBox& box, float x, float y, float w, float h);

void paintWorkspace(const ItemPainter& painter, const nlohmann::json& workspace, ImVec2 min, ImVec2 max,
                    float opacity);

ImFont* pickItemFont(const ItemPainter& painter, const std::string& font, int weight);
std::string clockText(const std::string& key);
bool parseColour(std::string text, float out[4]);
bool parseHexColour(const std::string& text, float out[4]);

}  // namespace tavonel::ui
