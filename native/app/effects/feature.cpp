#include "app/effects/feature.h"

#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/effects/fx_sync.h"
#include "app/services/effects/luts_masks.h"
#include "app/services/faces/faces.h"
#include "app/services/faces/readback.h"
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
  faces::CropReadbacks segmentationReadbacks;  // "bg:" + source id
};

// The person masks of an input whose background is on: a small copy of its picture goes to the
// renderer's segmenter when one is due, unless the segmenter could not start.
void segmentationFrame(Effects& e, renderer::Renderer& r, const EngineClient& engine, const Input& in, int64_t now) {
  renderer::BackgroundMasks& table = r.bridge.backgroundMasks();
  renderer::SegmentationSource& source = table.sources[in.sourceId];
  if (!table.error.empty() || !r.client.isRunning() || !renderer::segmentationDue(source, now)) return;
  const std::string& key = in.activeSourceId.empty() ? in.sourceId : in.activeSourceId;
  faces::ReadbackPicture pic;
  if (!e.segmentationReadbacks.read("bg:" + in.sourceId, faces::cellOf(engine.thumbnail(key)), pic)) return;
  const std::vector<uint8_t> rgba = renderer::segmentationPixels(pic.pixels.data(), pic.width, pic.height, pic.bgra);
  if (rgba.empty()) return;
  r.client.post(renderer::segmentationPost(in.sourceId, rgba), false);
  source.frameSent = true;
  source.lastFrameMs = now;
}

void segmentationOff(Effects& e, renderer::Renderer& r, const std::string& sourceId) {
  if (r.client.isRunning()) r.client.post(renderer::forgetPost(sourceId), false);
  e.segmentationReadbacks.erase("bg:" + sourceId);
  r.bridge.backgroundMasks().sources.erase(sourceId);
}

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
  fx.backgroundOn = [&e, &r, &engine, now](const Input& in) { segmentationFrame(e, r, engine, in, now); };
  fx.backgroundOff = [&e, &r](const std::string& id) { segmentationOff(e, r, id); };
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
