#include "app/settings_pages/feature.h"

#include <string>
#include <vector>

#include "app/host/host.h"
#include "app/pages/described.h"
#include "app/platform/midi/midi_inputs.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/settings_pages/language_page.h"
#include "app/settings_pages/remote_sections.h"
#include "app/settings_pages/settings_pages.h"
#include "app/shell/log.h"

namespace tavonel::settings_pages {

namespace {

// MIDI controllers: their names for the settings page, and Learn of a mapping that waits for a control.
void pollMidi(platform::MidiInputs& midi, host::FrameView& f) {
  std::vector<std::string> names;
  std::vector<platform::MidiInputMessage> messages;
  midi.poll(f.t, names, messages);
  if (names != f.app.midiInputNames) f.app.midiInputNames = std::move(names);
  for (const platform::MidiInputMessage& m : messages) {
    if (f.app.midiLearnTarget.empty() || m.bytes.empty()) continue;
    ui::MidiMessage learn{m.device, m.bytes[0], m.bytes.size() > 1 ? m.bytes[1] : uint8_t(0),
                          m.bytes.size() > 2 ? m.bytes[2] : uint8_t(0)};
    std::string line;
    if (ui::completeMidiLearn(f.settings.document, f.app.midiLearnTarget, learn, &line)) {
      logInfo(line);
      if (!f.settings.save()) logWarn("settings could not be saved: " + f.settings.lastError);
    }
  }
}

}  // namespace

void install(host::FeatureHost& host) {
  ui::registerLanguagePage(&host.pages());
  ui::registerDescribedPages(host.pages(), ui::describedPagesFolder(), ui::settingsPageHooks());
  platform::MidiInputs& midi = host.keep<platform::MidiInputs>(platform::makeSystemMidiSource());
  host.step(host::Phase::BeforePages, [&midi](host::FrameView& f) { pollMidi(midi, f); });
}

}  // namespace tavonel::settings_pages
