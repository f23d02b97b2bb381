/*
 * Registers the punch-in action; its handler only posts a PunchIn request, which portraitStep in
 * feature.cpp later takes and acts on.
 */
#include "app/portrait/output/actions.h"

#include "app/host/frame_view.h"
#include "app/services/portrait/portrait.h"
#include "app/session/app_state.h"

namespace tavonel::portrait {

void addActions(host::ActionTable& table) {
  table.add(host::listedAction("punchIn",
                               [](host::FrameView& f, const host::ActionCall&) { f.app.requests.post(PunchIn{}); }));
}

}  // namespace tavonel::portrait
