#include "app/ptz/feature.h"

#include "app/host/host.h"
#include "app/ptz/ptz_control.h"
#include "app/ptz/ptz_step.h"

namespace tavonel::ptz {

void install(host::FeatureHost& host) {
  ShotTracking& shots = host.keep<ShotTracking>();
  // After the per-input requests: queued camera commands, shot inputs made or recalled.
  host.step(host::Phase::Requests, [&shots](host::FrameView& f) { runPtzStep(f.app, shots); });
  // Commands still queued reach their cameras before the program ends.
  host.on(host::Lifecycle::ShutDown, [](host::FrameView&) { stopPtzSenders(); });
}

}  // namespace tavonel::ptz
