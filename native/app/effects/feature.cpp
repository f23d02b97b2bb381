#include "app/effects/feature.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/effects/fx_sync.h"
#include "app/services/effects/luts_masks.h"
#include "app/services/faces/faces.h"
#include "app/host/host.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"

namespace tavonel::effects {

namespace {

struct Effects {
  effects::FxSyncState sync;
  effects::MaskCache masks;
};

// After the per-input requests of the frame: the engine kept in step with every input's look and feed
// effects, and with the inputs the open pages inspect.
void syncEffects(Effects& e, host::FrameView& f) {
  AppState& a = f.app;
  if (!f.host.isPageOpen("feed")) a.pages.feedInputId.clear();
  if (!f.host.isPageOpen("input-settings")) a.pages.inputSettingsId.clear();
  const bool bars = std::exchange(a.barsPreview, false);
  if (!f.engine.isReady()) return;
  EngineClient& engine = f.engine;
  effects::FxSyncFrame fx;
  fx.inputs = &a.inputs;
  fx.now = f.t;
  fx.settingsInputId = a.pages.inputSettingsId;
  fx.feedInputId = a.pages.feedInputId;
  fx.barsPreview = bars;
  // Shapes that follow faces and objects go out in the frame they moved.
  if (const faces::MovedRegions* moved = f.host.find<faces::MovedRegions>()) fx.tracked = moved->inputs;
  fx.masks = [&e](const std::string& url, effects::Mask& m) { return e.masks.resolve(url, m); };
  fx.send = [&engine](const nlohmann::json& c) { engine.send(c); };
  fx.inspect = [&engine](const std::string& id, bool b, bool feed) { engine.inspect(id, b, feed); };
  effects::syncSourceFx(e.sync, fx);
}

}  // namespace

void install(host::FeatureHost& host) {
  Effects& e = host.keep<Effects>();
  host.step(host::Phase::Requests, [&e](host::FrameView& f) { syncEffects(e, f); });
  host.on(host::Lifecycle::EngineStarting, [&e](host::FrameView&) { e.sync.forget(); });
}

}  // namespace tavonel::effects
