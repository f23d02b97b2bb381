/*
 * Lists the action "captions", whose handler only posts a CaptionsToggle request, leaving the
 * switching to whichever step takes it.
 */
#include "app/speech/actions.h"

#include "app/host/frame_view.h"
#include "app/services/speech/speech.h"
#include "app/session/app_state.h"

namespace tavonel::speech {

void addActions(host::ActionTable& table) {
  table.add(host::listedAction(
      "captions", [](host::FrameView& f, const host::ActionCall&) { f.app.requests.post(CaptionsToggle{}); }));
}

}  // namespace tavonel::speech
