#include "app/effects/feature.h"

#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/effects/fx_sync.h"
#include "app/effects/segmentation_frames.h"
#include "app/services/effects/effects.h"
#include "app/services/faces/faces.h"
#include "app/services/engine_readback/engine_readback.h"
#include "app/services/renderer/renderer.h"
#include "app/host/host.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/input.h"
#include "sys/clock.h"

namespace tavonel::effects {

namespace {

struct Effects {
  effects::FxSyncState sync;
  effects::MaskCache masks;
  readback::CropReadbacks segmentationReadbacks;  // "bg:" + source id
};

// After the per-input requests of the frame: the engine kept in step with every input's look and feed
// effects, and with the inputs the open pages inspect.
void syncEffects(Effects& e, renderer::Renderer& r, host::FrameView& f) {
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
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(f.clock.now().time_since_epoch()).count();
  effects::SegmentationSide side;
  side.table = &r.bridge.backgroundMasks();
  // The masks give way before Program does.
  if (const EngineSwitcherStats& stats = engine.switcherStats(); stats.received)
    renderer::paceSegmentation(*side.table, stats.events, stats.late);
  side.rendererRunning = r.client.isRunning();
  side.post = [&r](const nlohmann::json& m) { r.client.post(m, false); };
  side.read = [&e, &engine](const std::string& readKey, const std::string& key, readback::ReadbackPicture& pic) {
    return e.segmentationReadbacks.read(readKey, readback::cellOf(engine.thumbnail(key)), pic);
  };
  side.forget = [&e](const std::string& readKey) { e.segmentationReadbacks.erase(readKey); };
  fx.backgroundOn = [&side, now](const Input& in) { effects::segmentationFrame(side, in, now); };
  fx.backgroundOff = [&side](const std::string& id) { effects::segmentationOff(side, id); };
  effects::syncSourceFx(e.sync, fx);
}

}  // namespace

void install(host::FeatureHost& host) {
  Effects& e = host.keep<Effects>();
  renderer::Renderer& r = host.service<renderer::Renderer>();
  host.step(host::Phase::Requests, [&e, &r](host::FrameView& f) { syncEffects(e, r, f); });
  // A new engine draws new pictures: nothing copied from the last one is sent.
  host.on(host::Lifecycle::EngineStarting, [&e](host::FrameView&) {
    e.sync.forget();
    e.segmentationReadbacks.clear();
  });
  host.on(host::Lifecycle::DeviceLost, [&e](host::FrameView&) { e.segmentationReadbacks.clear(); });
}

}  // namespace tavonel::effects
