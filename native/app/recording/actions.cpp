#include "app/recording/actions.h"

#include "app/host/frame_view.h"
#include "app/services/recording/recording_control.h"
#include "app/session/app_state.h"

namespace tavonel::recording {

void addActions(host::ActionTable& table) {
  using host::ActionCall;
  using host::FrameView;
  table.add({"record", "Record on / off", false, [](FrameView& f, const ActionCall&) {
               f.app.requests.post(RecordToggle{true});
             }});
  table.add({"startRecording", "Start recording", false, [](FrameView& f, const ActionCall&) {
               if (!f.app.recording) f.app.requests.post(RecordToggle{});
             }});
  table.add({"stopRecording", "Stop recording", false, [](FrameView& f, const ActionCall&) {
               if (f.app.recording) f.app.requests.post(RecordToggle{});
             }});
  table.add({"screenshot", "Screenshot Program", false,
             [](FrameView& f, const ActionCall&) { f.app.requests.post(ProgramScreenshot{}); }});
  table.add({"replayMarkIn", "Replay: Mark In", false,
             [](FrameView& f, const ActionCall&) { f.app.replayMarkRequest = 1; }});
  table.add({"replayMarkOut", "Replay: Mark Out and save", false,
             [](FrameView& f, const ActionCall&) { f.app.replayMarkRequest = 2; }});
}

}  // namespace tavonel::recording
