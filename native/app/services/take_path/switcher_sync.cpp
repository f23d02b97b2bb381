#include "app/services/take_path/take_path.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/json_read.h"

namespace tavonel {

namespace {

const nlohmann::json* graphicsList(const AppState& app) {
  if (!app.setup.is_object()) return nullptr;
  const auto g = app.setup.find("graphics");
  return g != app.setup.end() && g->is_array() ? &*g : nullptr;
}

// The source shown over Preview for the previewed graphic when it is not on air and lays an input over
// Program (the last such slot wins).
std::string previewOverlaySource(const AppState& app) {
  std::string id;
  if (app.previewGfx.empty()) return id;
  for (const GfxSlotItem& item : app.gfxSlots) {
    if (item.graphicId != app.previewGfx || item.onAir || item.overlayOf.empty()) continue;
    const std::string source = inputSource(app, app.findInput(item.overlayOf));
    if (!source.empty()) id = source;
  }
  return id;
}

}  // namespace

void syncSwitcher(const AppState& app, SwitcherMemory& sw, EngineView& engine, double now) {
  if (!engine.ready || !engine.send) return;
  const std::string program = app.breakOnAir ? std::string("brk") : inputSource(app, app.programIndex);
  if (program != sw.programSourceId) {
    engine.send(cmdSwitcherProgram(program));
    sw.programSourceId = program;
  }
  // Once a timed move has ended the engine holds its old Program on Preview.
  while (!sw.moveEnds.empty() && now >= sw.moveEnds.front()) {
    sw.moveEnds.erase(sw.moveEnds.begin());
    sw.previewSourceId = sw.previewAfterMove;
  }
  const std::string preview = inputSource(app, app.previewIndex);
  if (preview != sw.previewSourceId) {
    engine.send(cmdSwitcherPreview(preview));
    sw.previewSourceId = preview;
  }
  std::vector<std::string> overlays = app.onAirOverlaySources();
  if (!sw.overlaysKnown || overlays != sw.overlaySourceIds) {
    engine.send(cmdSourceOverlays(overlays));
    sw.overlaySourceIds = std::move(overlays);
    sw.overlaysKnown = true;
  }
  const std::string overlay = previewOverlaySource(app);
  if (overlay != sw.previewOverlayId) {
    engine.send(cmdPreviewOverlay(overlay.empty() ? std::nullopt : std::optional<std::string>(overlay)));
    sw.previewOverlayId = overlay;
  }
}

void keepPreviewedGraphic(AppState& app, SwitcherMemory& sw) {
  if (app.previewIndex != sw.lastPreviewIndex) {
    // The very first frame only learns the index: a graphic restored on Preview stays there.
    if (sw.lastPreviewIndex != -1000) app.previewGfx.clear();
    sw.lastPreviewIndex = app.previewIndex;
  }
  if (app.previewGfx.empty()) return;
  const nlohmann::json* list = graphicsList(app);
  bool found = false;
  if (list)
    for (const nlohmann::json& g : *list)
      if (g.is_object() && jsonStr(g, "id") == app.previewGfx) found = true;
  if (!found) app.previewGfx.clear();
}

}  // namespace tavonel
