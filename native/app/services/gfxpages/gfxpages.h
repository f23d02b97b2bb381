#pragma once
// What the two graphics pages, the editor ("graphics") and the library ("graphics-library"), hand each
// other: host.service<gfxpages::PagesShare>(). The editor's feature fills in its side at install; the
// library's feature reads it each frame, so neither looks the other up.
//
//   stageWindow      the full-screen stage's own window, which the editor's feature makes and wires to
//                    the main window; null: the stage is drawn over the main window
//   pickedEntry      the library entry the eye of a card in the editor's Library tab picked, for the
//                    library page to show; the library page takes it
//   addToWorkspace   Add on the library page: the entry as a new item of the workspace open in the
//                    editor (unset: Add only asks for the editor page)
//   thumbnails       the renderer's thumbnail sheet, which the editor's feature feeds; both pages and
//                    the switcher's graphic cards draw their thumbnails from it
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/services/gfxui/gfxui.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::gfxpages {

struct PagesShare {
  ui::StageWindow* stageWindow = nullptr;
  std::string pickedEntry;
  std::function<void(AppState&, const nlohmann::json& entry)> addToWorkspace;
  ui::ThumbnailSheet thumbnails;
};

}  // namespace tavonel::gfxpages
