/*
 * Fills the action table with the mixer's handlers, which write straight into the app state. The
 * channel handlers share one lookup from the call's target to an input and do nothing when it
 * finds none. Mute and audio-follows-video flip the stored flag; the faders store the call's value
 * as it comes.
 */
#include "app/mixer/actions.h"

#include "app/host/frame_view.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"

namespace tavonel::mixer {

namespace {

Input* channelInput(AppState& app, const std::string& channel) {
  const Input* in = recording::inputForMixerChannel(app, channel);
  if (!in) return nullptr;
  // The pointer must lie inside app.inputs, because its offset from the start picks the writable
  // element.
  return &app.inputs[static_cast<size_t>(in - app.inputs.data())];
}

}  // namespace

void addActions(host::ActionTable& table) {
  using host::ActionCall;
  using host::FrameView;
  table.add(host::listedAction("muteChannel", [](FrameView& f, const ActionCall& c) {
    if (Input* in = channelInput(f.app, c.target)) in->mute = !in->mute;
  }));
  table.add({"afvChannel", "Audio follows video on / off", false, [](FrameView& f, const ActionCall& c) {
               if (Input* in = channelInput(f.app, c.target)) in->afv = !in->afv;
             }});
  table.add(host::listedAction("channelFader", [](FrameView& f, const ActionCall& c) {
    if (Input* in = channelInput(f.app, c.target)) in->fader = static_cast<float>(c.value);
  }));
  table.add(host::listedAction(
      "masterFader", [](FrameView& f, const ActionCall& c) { f.app.masterFader = static_cast<float>(c.value); }));
}

}  // namespace tavonel::mixer
