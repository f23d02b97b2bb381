#pragma once
// Saving the graphics editor's working copy into the switcher, and the slot it holds there.
//
//   workspaceSlot (graphic)              its GFX slot: an integer member 1..21, else 0 (none). A slot of
//                                        0, 22, 2.5, "x" or "2" is no slot, as the switcher reads it
//   saveWorkspaceToSwitcher (page, ctx)  writes the working copy into the session's "graphics": blanks cut
//                                        from the end of its name (none left: a unique "Workspace"), a new
//                                        workspace the first free slot, every graphic with its id
//                                        replaced (appended when none), another graphic holding its slot
//                                        given the workspace's former one (or none), the switcher's list
//                                        rebuilt, "setup" reported; false with a warning and the Library
//                                        tab when it has no items, false when nothing is open
//   graphicIndex (app, id)               the switcher's graphics list by graphic id: the first slot
//                                        holding it (from 0), -1 for none or an empty id
//   graphicOnAir (app, id)               whether that slot is on air
//
// Interface thread only.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/graphics/page/editor_page.h"

namespace tavonel::ui {

inline constexpr int kGfxSlots = 21;

int workspaceSlot(const nlohmann::json& graphic);
bool saveWorkspaceToSwitcher(GraphicsPage& page, PageContext& ctx);
int graphicIndex(const AppState& app, std::string_view id);
bool graphicOnAir(const AppState& app, std::string_view id);

}  // namespace tavonel::ui
