#include "app/graphics/data/feature.h"

#include "app/graphics/data/live.h"
#include "app/host/host.h"
#include "app/renderer/gfx_client.h"
#include "app/renderer/renderer_bridge.h"
#include "app/session/app_state.h"

namespace tavonel::graphics_data {

void install(host::FeatureHost& host) {
  RendererBridge* bridge = host.find<RendererBridge>();
  GfxProcessClient* client = host.find<GfxProcessClient>();
  if (!bridge || !client) return;  // no renderer: nothing draws the data
  LiveData& live = host.keep<LiveData>();
  host.provide(live);  // the data-row steps read how many rows each source has
  // After the renderer's own step, so a renderer that became ready this frame has its items first.
  host.step(host::Phase::Renderer, [&live, bridge, client](host::FrameView& f) {
    live.step(*client, bridge->ready(), f.app.setup, f.t, f.app.notices);
  });
}

}  // namespace tavonel::graphics_data
