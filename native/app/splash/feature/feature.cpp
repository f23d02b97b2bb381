#include "app/splash/feature/feature.h"

#include "app/host/host.h"
#include "app/services/splash/native_host.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/log.h"

namespace tavonel::splash {

namespace {

struct Progress {
  int reported = 0;
  bool finished = false;
};

}  // namespace

void install(host::FeatureHost& host) {
  if (!host.objects().native || !host.objects().dialogs) return;
  platform::NativeHost& native = *host.objects().native;
  platform::NativeDialogs& dialogs = *host.objects().dialogs;
  Progress& p = host.keep<Progress>();
  // Splash progress, then its end once the engine is ready (or there is none, or it could not be run:
  // nothing would come of waiting), at 25 s anyway, never before the hold.
  host.splash.claim([&p, &native](host::FrameView& f) {
    if (native.splash.isRunning() && !p.finished) {
      if (p.reported == 0) native.setStatus("Loading graphics\u2026", .75f), p.reported = 1;
      else if (p.reported == 1) native.setStatus("Restoring your workspace\u2026", .9f), p.reported = 2;
      const double elapsed = native.splash.elapsedSeconds();
      const bool ready = f.engine.isReady() || !f.setup.enginePresent || f.engine.startFailed();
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
