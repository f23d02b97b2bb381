/*
 * Registers three actions that post the same StreamToggle request; the toggle carries no
 * direction, so the start and stop actions look at onAir first.
 */
#include "app/streaming/actions.h"

#include "app/host/frame_view.h"
#include "app/services/streaming/streaming.h"
#include "app/session/app_state.h"

namespace tavonel::streaming {

void addActions(host::ActionTable& table) {
  using host::ActionCall;
  using host::FrameView;
  table.add(host::listedAction("stream", [](FrameView& f, const ActionCall&) { f.app.requests.post(StreamToggle{}); }));
  // While already on air nothing is posted, because a toggle would end the stream.
  table.add(host::listedAction("startStreaming", [](FrameView& f, const ActionCall&) {
    if (!f.app.onAir) f.app.requests.post(StreamToggle{});
  }));
  table.add(host::listedAction("stopStreaming", [](FrameView& f, const ActionCall&) {
    if (f.app.onAir) f.app.requests.post(StreamToggle{});
  }));
}

}  // namespace tavonel::streaming
