/*
 * Registers the "markHighlight" action, which only posts a HighlightMark request; the step added
 * by install() in feature.cpp collects it.
 */
#include "app/highlights/actions.h"

#include "app/host/frame_view.h"
#include "app/services/highlights/highlights.h"
#include "app/session/app_state.h"

namespace tavonel::highlights {

void addActions(host::ActionTable& table) {
  table.add(host::listedAction(
      "markHighlight", [](host::FrameView& f, const host::ActionCall&) { f.app.requests.post(HighlightMark{}); }));
}

}  // namespace tavonel::highlights
