/*
 * Registers the play and pause actions, which share one handler that finds the target input and
 * picks the route by its kind.
 */
#include "app/playout/actions.h"

#include "app/host/frame_view.h"
#include "app/host/host.h"
#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/kinds.h"

namespace tavonel::playout {

namespace {

void transport(host::FrameView& f, const host::ActionCall& c, bool play) {
  // An empty target is never looked up; it ends as -1, like an input that is not found, and the
  // action does nothing.
  const int32_t i = c.target.empty() ? -1 : f.app.findInput(c.target);
  if (i < 0 || static_cast<size_t>(i) >= f.app.inputs.size()) return;
  Input& in = f.app.inputs[static_cast<size_t>(i)];
  if (kindOf(in).playlist) {
    // Only queued here under the input's id, whereas a clip player is called at once with the
    // frame's time.
    if (Playout* playout = f.host.find<Playout>()) playout->commands.emplace_back(in.id, play ? "play" : "pause");
  } else if (player::PlayerIO* players = f.host.find<player::PlayerIO>()) {
    if (play) playClip(in, f.t, *players);
    else pauseClip(in, f.t, *players);
  }
}

}  // namespace

void addActions(host::ActionTable& table) {
  table.add(
      host::listedAction("playInput", [](host::FrameView& f, const host::ActionCall& c) { transport(f, c, true); }));
  table.add(
      host::listedAction("pauseInput", [](host::FrameView& f, const host::ActionCall& c) { transport(f, c, false); }));
}

}  // namespace tavonel::playout
