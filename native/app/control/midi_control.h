#pragma once
// The MIDI control step: once a frame it reads the "midi" settings, keeps the devices open while
// they are wanted, carries out the actions the received messages match (or, while a mapping waits
// for its control, learns the first one that fits) and lights the controller's buttons that stand
// for the Program input, the Preview input or a graphic on air.
//
//   runMidiStep (control, app, settings, now, settingsPageOpen, run)
//                                  a mapping's action is the id of its row in the action table; one
//                                  with a value or a position runs at once through `run`, the rest
//                                  when the next interface frame begins (as a key chord's action)
//   parseMidiTest (text)           the test aid TAVONEL_MIDI_TEST: "seconds:status:data1:data2;..."
//                                  (hexadecimal bytes), each from the device "Test controller", the
//                                  seconds counted from `testFrom`
//   midiButtonLamps (app, settings)   every lamp a note mapping of a named device stands for
//   isGraphicsSlotOn (app, slot)
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/host/actions.h"
#include "app/platform/midi/mappings.h"
#include "app/platform/midi/midi_devices.h"

namespace tavonel {
struct AppState;
struct Settings;
}  // namespace tavonel

namespace tavonel::control {

struct MidiControl {
  explicit MidiControl(std::unique_ptr<platform::MidiBackend> backend) : devices(std::move(backend)) {}
  platform::MidiDevices devices;
  platform::MidiMatcher matcher;
  platform::TbarFollower follower;
  std::map<std::string, bool> lamps;  // mapping id -> lit state last sent
  std::vector<std::string> lastDeviceNames;
  // The test aid's text; unset: read from TAVONEL_MIDI_TEST on the first frame.
  std::optional<std::string> testText;
  bool testRead = false;
  // The moment (interface seconds) the test aid's times count from; negative: not yet. The program sets
  // it when the show is up, however long a busy machine takes to get there.
  double testFrom = 0;
  std::vector<std::pair<double, platform::MidiMessage>> testMessages;
};

std::vector<std::pair<double, platform::MidiMessage>> parseMidiTest(const std::string& text);

struct MidiLamp {
  std::string mappingId, device;
  int32_t channel = 1, number = 0;
  bool lit = false;
};
std::vector<MidiLamp> midiButtonLamps(const AppState& app, const platform::MidiSettings& settings);
bool isGraphicsSlotOn(const AppState& app, const std::string& slot);

void runMidiStep(MidiControl& control, AppState& app, Settings& settings, double now, bool settingsPageOpen,
                 const host::ActionRunner& run);

}  // namespace tavonel::control
