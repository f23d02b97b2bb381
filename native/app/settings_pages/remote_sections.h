#pragma once
// The remote-control sections of the settings page: TSL tally boxes, MIDI controllers and MIDI
// mappings with Learn, and the web remote's addresses with their QR codes. They edit the settings in
// place and announce each change as "settings".
//
//   setTslPort / setTslOffset         a typed port or offset, stored only when it is one
//   webRemoteRows (app, section)      the address rows of "wrUrls", "wrCreator", "wrTally", "wrApi"
//   remoteActions / findRemoteAction  the actions a MIDI control can run, with their parameter kind
//   actionParamChoices (app, kind)    the choices of a parameter kind (inputs, slots, transitions, channels)
//   readMidiMappings / storeMidiMappings / midiMappingLabel
//   completeMidiLearn (settings, target, message)   writes the first usable message into the learning mapping
//   drawRemoteSection (page, ctx, id, width)        false for an id that is not one of these sections
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pages/described.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

bool setTslPort(nlohmann::json& box, const std::string& text);
bool setTslOffset(nlohmann::json& box, const std::string& text);

struct AddressRow {
  std::string label, address;
};
std::vector<AddressRow> webRemoteRows(const AppState& app, const std::string& section);

struct RemoteAction {
  std::string id, label, param;  // param: "input", "transition", "slot", "channel" or empty
};
const std::vector<RemoteAction>& remoteActions();
const RemoteAction* findRemoteAction(const std::string& id);

struct ActionChoice {
  std::string value, label;
};
std::vector<ActionChoice> actionParamChoices(const AppState& app, const std::string& kind);

struct MidiMapping {
  std::string id, device, kind;
  int32_t channel = 1, number = 0;
  std::string action, value;
};
std::vector<MidiMapping> readMidiMappings(const nlohmann::json& midi);
nlohmann::json midiMappingJson(const MidiMapping& m);
void storeMidiMappings(nlohmann::json& midi, const std::vector<MidiMapping>& mappings, PageContext& ctx);
std::string midiMappingLabel(const MidiMapping& m);

struct MidiMessage {
  std::string device;
  uint8_t status = 0, data1 = 0, data2 = 0;
};
// True when the message completed the learning mapping (the target is then cleared and the caller
// saves the settings). Note-offs, program changes and the like leave it waiting.
bool completeMidiLearn(nlohmann::json& settings, std::string& learnTarget, const MidiMessage& message,
                       std::string* logLine = nullptr);

bool drawRemoteSection(HtmlPage& page, PageContext& ctx, const std::string& id, float width);

}  // namespace tavonel::ui
