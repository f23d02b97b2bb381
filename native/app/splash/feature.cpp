#include "app/splash/feature.h"

#include "app/host/host.h"
#include "app/services/renderer/renderer.h"
#include "app/services/splash/splash.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/log.h"

namespace tavonel::splash {

namespace {

struct Progress {
  int reported = 0;
  bool finished = false;
};

// The longest the splash waits for the graphics' views once the engine is up.
constexpr double kViewsWait = 15;

// Whether the graphics renderer's views are ready, or nothing would come of waiting for them: there is
// no renderer beside the program, or it stopped before its views were ready (a browser that could not
// start: it is tried again in the background).
bool graphicsUp(host::FeatureHost& host) {
  const renderer::Renderer* r = host.find<renderer::Renderer>();
  return !r || !r->available || r->bridge.ready() || r->bridge.starts() > 1;
}

}  // namespace

void install(host::FeatureHost& host) {
  if (!host.objects().native || !host.objects().dialogs) return;
  platform::NativeHost& native = *host.objects().native;
  platform::NativeDialogs& dialogs = *host.objects().dialogs;
  Progress& p = host.keep<Progress>();
  // Splash progress as start-up gets there, then its end once the engine is up (ready, or there is
  // none, or it could not be run: nothing would come of waiting) and the graphics' views are ready, at
  // 25 s anyway, never before the hold.
  host.splash.claim([&p, &native](host::FrameView& f) {
    if (native.splash.isRunning() && !p.finished) {
      StartupStage stage;
      stage.engineUp = f.engine.isReady() || !f.setup.enginePresent || f.engine.startFailed();
      stage.viewsReady = !stage.engineUp || f.t > kViewsWait || graphicsUp(f.host);
      const int step = startupStep(p.reported, stage);
      if (step >= 1 && p.reported < 1) native.setStatus("Loading graphics\u2026", .75f);
      if (step >= 2 && p.reported < 2) native.setStatus("Restoring your workspace\u2026", .9f);
      p.reported = step;
      const double elapsed = native.splash.elapsedSeconds();
      const bool ready = stage.engineUp && stage.viewsReady;
      if (finishDue(elapsed, f.setup.splashHoldSeconds, ready, f.setup.splashLeastSeconds)) {
        if (f.setup.splashCut) native.splash.close();
        else native.splash.finish("Ready");
        p.finished = true;
      }
    }
    const bool running = native.splash.isRunning();
    if (!running) logInfo("splash window closed");
    return running;
  });
  host.step(host::Phase::NativeDialogs,
            [&dialogs](host::FrameView& f) { dialogs.refreshInputDialogs(f.app.inputs.size()); });
  host.on(host::Lifecycle::Closing, [&dialogs, &native](host::FrameView&) {
    dialogs.closeAll();
    native.destroyWindows();
    native.splash.close();
  });
}

}  // namespace tavonel::splash
