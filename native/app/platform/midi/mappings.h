#pragma once
// MIDI mappings: a control of a controller (a key or pad, a knob or fader, the pitch-bend lever; on
// one channel; of one named device or any) tied to one action of the catalogue (actions.h) with an
// optional value. The settings keep them under "midi" as {"enabled", "mappings": [...]}.
//
//   numberMember / textMember      lenient member reads (numeric texts, numbers as text)
//   readMidiMappings (midi)        the section as read: bad members clamped or emptied, unknown
//                                  actions and non-objects skipped, at most 256 mappings
//   mappingToJson / midiMappingLabel ("Note C4 (60) · ch 1", "CC 7 · ch 2", "Pitch bend · ch 1")
//   decodeMidiMessage (status, d1, d2)        note / cc / pitch with its channel, value 0..1 and on
//   matchMidiMessage (matcher, settings, ...) the actions a message fires, in mapping order:
//                                  faders and the T-bar on every message; buttons on a note-on, or
//                                  on the rising edge of a cc or pitch control
//   followTbar (follower, value)   a lever's positions as T-bar moves: start, move, end
//   learnMidiControl (settings, learnId, message)  writes a received control into the mapping that
//                                  waits for one
// Main thread only; the matcher and the follower are the program's one each.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::platform {

double numberMember(const nlohmann::json& object, const std::string& key, double fallback);
std::string textMember(const nlohmann::json& object, const std::string& key);

struct MidiMapping {
  std::string id;
  std::string device;  // "" : any controller
  std::string kind;    // "note", "cc", "pitch" or "" (no control yet)
  int32_t channel = 1;
  int32_t number = 0;
  std::string action;
  std::string value;
};

struct MidiSettings {
  bool enabled = true;
  std::vector<MidiMapping> mappings;
};

MidiSettings readMidiMappings(const nlohmann::json& midi);
nlohmann::json mappingToJson(const MidiMapping& m);
std::string midiMappingLabel(const MidiMapping& m);

struct MidiEvent {
  std::string kind;  // "note", "cc", "pitch" or "" (nothing a mapping can name)
  int32_t channel = 1;
  int32_t number = 0;
  double value = 0;
  bool on = false;
};
MidiEvent decodeMidiMessage(uint8_t status, uint8_t data1, uint8_t data2);

struct MidiMatch {
  std::string action;
  std::string value;
  std::string mappingId;
  double amount = 1;
};

// The last on state of each cc or pitch mapping of a button action (so a knob fires once per pass).
struct MidiMatcher {
  std::map<std::string, bool> lastOn;
};

std::vector<MidiMatch> matchMidiMessage(MidiMatcher& matcher, const MidiSettings& settings, uint8_t status,
                                        uint8_t data1, uint8_t data2, const std::string& device);

struct TbarFollower {
  double fromEnd = -1;    // -1: no move runs; else the lever end (0 or 1) the move started from
  double lastValue = -1;  // -1 before the first value
};
struct TbarSteps {
  bool start = false, move = false, end = false;
  double position = 0;
};
TbarSteps followTbar(TbarFollower& follower, double value);

// One received short message (data bytes masked to 7 bits).
struct MidiMessage {
  std::string device;
  uint8_t status = 0, data1 = 0, data2 = 0;
};

// Learning: false when the message cannot be learned (no control kind, or a released note) and the
// mapping goes on waiting. Otherwise every mapping whose "id" is `learnId` takes the control (a pitch
// lever turns a button action into the T-bar), one "MIDI: learned ..." line per changed mapping goes
// into `logLines`, and the caller ends learning and saves the settings, found or not.
bool learnMidiControl(nlohmann::json& settings, const std::string& learnId, const MidiMessage& message,
                      std::vector<std::string>& logLines);

}  // namespace tavonel::platform
