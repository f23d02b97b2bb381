#pragma once
// Switcher settings: keeps the engine's own idea of Program, Preview and the sources laid over them in
// step with the application state, for everything the takes do not carry themselves. Each is sent only
// when it changed since the engine was last told (a Preview source also once a second), so a quiet show
// sends one "preview" a second and nothing else, and an empty Preview is told once; a new engine process is told everything again.
//
//   syncSwitcher           every frame while the engine is ready: "switcher_set" program (the break's
//                          "brk" while one is on air) and preview, "source_overlays", "preview_overlay"
//   keepPreviewedGraphic   every frame: the graphic shown over Preview is let go when Preview changes
//                          or the graphic no longer exists
#include "app/frame/take_path.h"

namespace tavonel {

void syncSwitcher(const AppState& app, SwitcherMemory& sw, EngineView& engine, double now);
void keepPreviewedGraphic(AppState& app, SwitcherMemory& sw);

}  // namespace tavonel
