#include "app/control/feature.h"

#include <map>
#include <string>

#include "app/control/midi_control.h"
#include "app/control/triggers.h"
#include "app/host/host.h"
#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/notice.h"

namespace tavonel::control {

namespace {

struct Control {
  explicit Control(std::unique_ptr<platform::MidiBackend> backend) : midi(std::move(backend)) {}
  TriggerRuntime triggers;
  TriggerWatch watch;
  MidiControl midi;
};

host::ActionRunner runnerOf(host::FrameView& f) {
  return [&f](const std::string& id, const host::ActionCall& call) { return f.host.actions().run(id, call, f); };
}

void runTriggers(Control& c, host::FrameView& f) {
  const double nowMs = f.t * 1000.0;
  playout::Playout* playout = f.host.find<playout::Playout>();
  static const std::map<std::string, int> noChanges;
  fireTriggerEvents(c.watch, c.triggers, f.app, playout ? playout->changeCounts : noChanges, nowMs);
  if (playout)
    tellRulesStartUpKept(c.watch, f.app, playout->startUpProgramme.input, playout->startUpProgramme.title);
  // What they ask of a step that ran before this phase (a record toggle) waits for its next turn.
  runDueTriggers(c.triggers, f.app, nowMs, runnerOf(f));
}

}  // namespace

void install(host::FeatureHost& host) {
  Control& c = host.keep<Control>(platform::makeSystemMidiBackend());
  c.midi.testFrom = -1;
  // Triggers first (their events are this frame's Program and Preview), then the controllers.
  host.step(host::Phase::Triggers, [&c](host::FrameView& f) {
    if (f.splashDone) runTriggers(c, f);
    // The test aid's controller plays its part once the show is up, not at times a busy machine may
    // reach before the show has its sources.
    if (c.midi.testFrom < 0 && host::showIsUp(f)) c.midi.testFrom = f.t;
    runMidiStep(c.midi, f.app, f.settings, f.t, f.host.isPageOpen("settings"), runnerOf(f));
  });
}

}  // namespace tavonel::control
