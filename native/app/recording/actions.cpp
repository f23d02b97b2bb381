/*
 * Handlers here do no recording work: they post a request or set the replay mark on the
 * application state, and a later step acts on it.
 */
#include "app/recording/actions.h"

#include "app/host/frame_view.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"

namespace tavonel::recording {

void addActions(host::ActionTable& table) {
  using host::ActionCall;
  using host::FrameView;
  table.add(
      host::listedAction("record", [](FrameView& f, const ActionCall&) { f.app.requests.post(RecordToggle{true}); }));
  // The toggle carries no direction, so the state is checked first: a start while recording posts
  // nothing rather than a toggle that could stop it.
  table.add(host::listedAction("startRecording", [](FrameView& f, const ActionCall&) {
    if (!f.app.recording) f.app.requests.post(RecordToggle{});
  }));
  table.add(host::listedAction("stopRecording", [](FrameView& f, const ActionCall&) {
    if (f.app.recording) f.app.requests.post(RecordToggle{});
  }));
  table.add(host::listedAction("screenshot",
                               [](FrameView& f, const ActionCall&) { f.app.requests.post(ProgramScreenshot{}); }));
  table.add(host::listedAction("replayMarkIn", [](FrameView& f, const ActionCall&) { f.app.replayMarkRequest = 1; }));
  table.add(host::listedAction("replayMarkOut", [](FrameView& f, const ActionCall&) { f.app.replayMarkRequest = 2; }));
}

}  // namespace tavonel::recording
