#pragma once
// The pieces of the Workspaces tab that other parts of the page and the tests use.
//
//   itemCountText (n)                    "1 item", "n items"
//   jsonText (value, key)                a text member, else empty
//   thumbnailView (box, min, max)        the view that frames one item's box in a thumbnail (the whole
//                                        stage when the box is invalid or 1900 wide and more)
//   deleteSavedWorkspace (page, ctx, id) off air, out of the session, "setup" reported, the notice
//   slotSummaryText (list)               "N saved · M of 21 slots used · double-click a name to rename"
//
// Interface thread only.
#include <cstddef>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/graphics/page/editor_page.h"
#include "app/services/gfxui/gfxui.h"

namespace tavonel::ui {

std::string itemCountText(size_t n);
std::string jsonText(const nlohmann::json& value, const char* key);
StageView thumbnailView(const ItemBox& box, ImVec2 min, ImVec2 max);
void deleteSavedWorkspace(GraphicsPage& page, PageContext& ctx, const std::string& id);
std::string slotSummaryText(const std::vector<nlohmann::json*>& list);

}  // namespace tavonel::ui
