/*
 * Each action only leaves a step of 1 or -1 in the app state; the rows move later, when the
 * frame's edge-request step reads it.
 */
#include "app/outputs_page/actions.h"

#include "app/host/frame_view.h"
#include "app/session/app_state.h"

namespace tavonel::outputs_page {

void addActions(host::ActionTable& table) {
  table.add(host::listedAction("dataNext", [](host::FrameView& f, const host::ActionCall&) { f.app.dataRowStep = 1; }));
  table.add(
      host::listedAction("dataPrev", [](host::FrameView& f, const host::ActionCall&) { f.app.dataRowStep = -1; }));
}

}  // namespace tavonel::outputs_page
