#include "app/ptz/feature.h"

#include "app/host/host.h"
#include "app/ptz/ptz_control.h"
#include "app/ptz/ptz_step.h"

namespace tavonel::ptz {

void install(host::FeatureHost& host) {
  ShotTracking& shots = host.keep<ShotTracking>();
  PtzRoads& roads = host.keep<PtzRoads>();
  roads.ndi = &host.service<NdiRoad>();
  // After the per-input requests: queued camera commands, shot inputs made or recalled.
  host.step(host::Phase::Requests, [&shots, &roads](host::FrameView& f) { runPtzStep(f.app, shots, roads); });
  // Commands still queued reach their cameras before the program ends.
  host.on(host::Lifecycle::ShutDown, [&roads](host::FrameView&) { roads.visca.stop(); });
}

}  // namespace tavonel::ptz
