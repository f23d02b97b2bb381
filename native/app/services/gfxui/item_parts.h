#pragma once
// The item painters' own pieces: how one item kind or template part is painted, shared by the item
// painter and the template painter (and their tests); the pages draw through item_painter.h.
//
//   paintItem (painter, type, item, ...)             an item as drawItem paints it, without the placement, by type:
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
//   parseHexColour (text, rgba)                      the colour parser under parseColour, without its trimming
//
// Interface thread only.
#include <map>
#include <string>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/services/gfxui/gfxui.h"

namespace tavonel::ui {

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

ImFont* pickItemFont(const ItemPainter& painter, const std::string& font, int weight);
std::string clockText(const std::string& key);
bool parseHexColour(const std::string& text, float out[4]);

}  // namespace tavonel::ui
