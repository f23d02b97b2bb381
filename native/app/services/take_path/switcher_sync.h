#pragma once
// Switcher settings: keeps the engine's own idea of Program, Preview and the sources laid over them in
// step with the application state, for everything the takes do not carry themselves. Each is sent only
// when it differs from what the engine holds, so a quiet show sends nothing; the memory follows the
// engine's own move of the old Program onto Preview at the end of a timed take, so a Preview chosen
// during the move is sent again once it ended. A new engine process is told everything again.
//
//   syncSwitcher           every frame while the engine is ready: "switcher_set" program (the break's
//                          "brk" while one is on air) and preview, "source_overlays", "preview_overlay"
//   keepPreviewedGraphic   every frame: the graphic shown over Preview is let go when Preview changes
//                          or the graphic no longer exists
#include "app/services/take_path/take_path.h"

namespace tavonel {

void syncSwitcher(const AppState& app, SwitcherMemory& sw, EngineView& engine, double now);
void keepPreviewedGraphic(AppState& app, SwitcherMemory& sw);

}  // namespace tavonel
