/*
 * Sets up the phone camera service's step in the host, runs it in the LiveServices phase and stops
 * the service at shutdown.
 */
#include "app/phones/feature.h"

#include "app/host/host.h"
#include "app/phones/phone_step.h"

namespace tavonel::phones {

void install(host::FeatureHost& host) {
  // Both callbacks hold this reference, so the object must outlive them.
  PhoneStep& step = host.keep<PhoneStep>();
  step.pageFolder = std::filesystem::path(host.start().exeFolder) / "assets" / "phone";
  step.certFolder = host.start().dataFolder;
  host.step(host::Phase::LiveServices, [&step](host::FrameView& f) { runPhoneStep(step, f.app, f.t); });
  host.on(host::Lifecycle::ShutDown, [&step](host::FrameView&) { step.service.stop(); });
}

}  // namespace tavonel::phones
