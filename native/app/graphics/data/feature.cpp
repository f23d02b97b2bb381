#include "app/graphics/data/feature.h"

#include "app/graphics/data/live.h"
#include "app/host/host.h"
#include "app/services/gfxdata/gfxdata.h"
#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"

namespace tavonel::graphics_data {

void install(host::FeatureHost& host) {
  renderer::Renderer& gfx = host.service<renderer::Renderer>();
  LiveData& live = host.keep<LiveData>();
  live.onAir = &host.service<graphics::OnAirData>();
  // The data-row steps read how many rows each source has.
  host.service<gfxdata::Rows>().count = [&live](const std::string& id) { return live.runner.rowCount(id); };
  // After the renderer's own step, so a renderer that became ready this frame has its items first.
  host.step(host::Phase::Renderer, [&live, &gfx](host::FrameView& f) {
    live.step(gfx.client, gfx.bridge.ready(), f.app.setup, f.t, f.app.notices);
  });
}

}  // namespace tavonel::graphics_data
