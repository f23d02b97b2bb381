#include "app/control/feature.h"

#include <map>
#include <string>

#include "app/control/midi_control.h"
#include "app/control/triggers.h"
#include "app/host/host.h"
#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/settings.h"
#include "app/shell/notice.h"

namespace tavonel::control {

namespace {

struct Control {
  explicit Control(std::unique_ptr<platform::MidiBackend> backend) : midi(std::move(backend)) {}
  TriggerRuntime triggers;
  TriggerWatch watch;
  MidiControl midi;
  // Requests a trigger raised after this frame's recording step: they reach it in the next frame.
  bool carryRecord = false;
  bool carryHighlight = false;
};

void runTriggers(Control& c, host::FrameView& f) {
  const double nowMs = f.t * 1000.0;
  playout::Playout* playout = f.host.find<playout::Playout>();
  static const std::map<std::string, int> noChanges;
  fireTriggerEvents(c.watch, c.triggers, f.app, playout ? playout->changeCounts : noChanges, nowMs);
  const bool recordBefore = f.app.recordToggleRequested, highlightBefore = f.app.highlightMarkRequested;
  runDueTriggers(c.triggers, f.app, nowMs, {playout ? &playout->commands : nullptr, f.host.find<player::PlayerIO>()});
  c.carryRecord = f.app.recordToggleRequested && !recordBefore;
  c.carryHighlight = f.app.highlightMarkRequested && !highlightBefore;
}


}  // namespace

void install(host::FeatureHost& host) {
  Control& c = host.keep<Control>(platform::makeSystemMidiBackend());
  host.step(host::Phase::Inputs, [&c](host::FrameView& f) {
    if (c.carryRecord) f.app.recordToggleRequested = true;
    if (c.carryHighlight) f.app.highlightMarkRequested = true;
    c.carryRecord = c.carryHighlight = false;
  });
  // Triggers first (their events are this frame's Program and Preview), then the controllers.
  host.step(host::Phase::Triggers, [&c](host::FrameView& f) {
    if (f.splashDone) runTriggers(c, f);
    runMidiStep(c.midi, f.app, f.settings, f.t, f.host.isPageOpen("settings"));
  });
}

}  // namespace tavonel::control
