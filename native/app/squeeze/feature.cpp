#include "app/squeeze/feature.h"

#include <cstdlib>
#include <optional>

#include "app/host/host.h"
#include "app/pages/registry.h"
#include "app/services/playout/playout.h"
#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/squeeze/designer_page.h"
#include "app/squeeze/runtime.h"
#include "sys/clock.h"

namespace tavonel::squeeze {

namespace {

struct Squeezebacks {
  SqueezeRuntime runtime;
  // What the break chip shows of the running squeezeback; none while nothing runs.
  std::optional<playout::SqueezeChip> chip;
  DesignerState designer;  // the designer's selection, tool and history, kept while the program runs
};

// The designer opens on the squeezeback asked for; asked for none, on the first one, or it tells how to
// make one.
void openDesigner(std::string id, host::FrameView& v) {
  AppState& app = v.app;
  if (id.empty() && app.setup.is_object() && app.setup.contains("breaks") && app.setup["breaks"].is_object()) {
    const nlohmann::json& breaks = app.setup["breaks"];
    if (breaks.contains("squeezes") && breaks["squeezes"].is_array() && !breaks["squeezes"].empty())
      id = jsonStr(breaks["squeezes"][0], "id");
  }
  if (id.empty()) {
    Notice n;
    n.title = "Make a squeezeback first (Playlists & Breaks \u2192 Squeezebacks).";
    n.seconds = 5;
    postNotice(app.notices, std::move(n));
    return;
  }
  app.pages.squeezeId = id;
  v.host.openPage("squeeze-designer");
}

}  // namespace

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "squeeze-designer", {.minWidth = 1180, .minHeight = 700}));
  Squeezebacks& s = host.keep<Squeezebacks>();
  s.runtime.testAid = std::getenv("TAVONEL_SQUEEZE_TEST") != nullptr;
  host.provide(s.chip);
  // After the advert breaks' step: a break that started this frame ends the squeezeback at once.
  host.step(host::Phase::Breaks, [&s](host::FrameView& f) {
    playout::Playout* playout = f.host.find<playout::Playout>();
    if (!playout) return;
    renderer::GfxViews* gfx = &f.host.service<renderer::Renderer>().client;
    EngineClient& engine = f.engine;
    const SqueezeLinks links{[&engine] { return engine.isReady(); },
                             [&engine](const nlohmann::json& c) { engine.send(c); },
                             [gfx] { return gfx && gfx->allViewsReady(); },
                             [gfx](const nlohmann::json& m) {
                               if (gfx) gfx->post(m, false);
                             }};
    const double wall = f.clock.wallMs();
    if (s.runtime.testAid && !s.runtime.testReady) s.runtime.testReady = host::showIsUp(f) && gfx->allViewsReady();
    tickSqueezebacks(s.runtime, f.app, *playout, {wall, static_cast<int64_t>(wall / 1000), f.t}, links);
    const SqueezeStatus& st = s.runtime.status;
    if (st.id.empty()) s.chip.reset();
    else s.chip = playout::SqueezeChip{st.name, st.fromGfx, static_cast<double>(st.secondsLeft)};
  });
  // The designer's "Try on Program" and "End" reach Program through the runtime's own requests, served
  // by the step above in the next frame.
  host.pages().body("squeeze-designer", [&s, &host](ui::PageContext& ctx) {
    DesignerLinks links;
    links.tryOnProgram = [&host](const std::string& id) {
      if (playout::Playout* p = host.find<playout::Playout>()) p->squeezeRequest = id;
    };
    links.endOnProgram = [&host] {
      if (playout::Playout* p = host.find<playout::Playout>()) p->endSqueezeRequested = true;
    };
    drawSqueezeDesigner(s.designer, ctx, links);
  });
  host.request("squeeze-designer", openDesigner);
  host.request("squeeze-designer:", openDesigner);
  // A new engine hears the squeeze state again, even when nothing changed.
  host.on(host::Lifecycle::EngineStarting, [&s](host::FrameView&) { s.runtime.engineKey = "-"; });
}

}  // namespace tavonel::squeeze
