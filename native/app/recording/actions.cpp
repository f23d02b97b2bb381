#include "app/recording/actions.h"

#include "app/host/frame_view.h"
#include "app/session/app_state.h"

namespace tavonel::recording {

void addActions(host::ActionTable& table) {
  using host::ActionCall;
  using host::FrameView;
  table.add(
      host::described("record", [](FrameView& f, const ActionCall&) { f.app.requests.post(RecordToggle{true}); }));
  table.add(host::described("startRecording", [](FrameView& f, const ActionCall&) {
    if (!f.app.recording) f.app.requests.post(RecordToggle{});
  }));
  table.add(host::described("stopRecording", [](FrameView& f, const ActionCall&) {
    if (f.app.recording) f.app.requests.post(RecordToggle{});
  }));
  table.add(
      host::described("screenshot", [](FrameView& f, const ActionCall&) { f.app.requests.post(ProgramScreenshot{}); }));
  table.add(host::described("replayMarkIn", [](FrameView& f, const ActionCall&) { f.app.replayMarkRequest = 1; }));
  table.add(host::described("replayMarkOut", [](FrameView& f, const ActionCall&) { f.app.replayMarkRequest = 2; }));
}

}  // namespace tavonel::recording
