#pragma once
// The remote-control sections of the settings page: TSL tally boxes, MIDI controllers and MIDI
// mappings with Learn, the web remote's addresses with their QR codes, and the Twitch chat's status.
// They edit the settings in place and announce each change as "settings".
//
//   setTslPort / setTslOffset         a typed port or offset, stored only when it is one
//   webRemoteRows (app, section)      the address rows of "wrUrls", "wrCreator", "wrTally", "wrApi"
//   actionParamChoices (app, kind)    the choices of a parameter kind (inputs, slots, transitions, channels)
//   storeMidiMappings                 the edited mappings back into the "midi" section
//   twitchStatusLine (settings, app)  the Twitch chat channel's status line
// The mappings' actions are the MIDI action catalogue (platform/midi/actions.h); the mappings are read
// and learned by platform/midi/mappings.h.
//   drawRemoteSection (page, ctx, codes, id, width) false for an id that is not one of these sections;
//                                     the addresses' QR codes come from `codes`
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pages/described.h"
#include "app/platform/midi/mappings.h"
#include "app/services/qr/qr.h"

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

struct ActionChoice {
  std::string value, label;
};
std::vector<ActionChoice> actionParamChoices(const AppState& app, const std::string& kind);

void storeMidiMappings(nlohmann::json& midi, const std::vector<platform::MidiMapping>& mappings, PageContext& ctx);

// The line of "twitchStatus": whether the settings' Twitch channel is a channel name and whether the
// chat reader reads it now; empty while no channel is typed.
std::string twitchStatusLine(const nlohmann::json* settings, const AppState& app);

bool drawRemoteSection(HtmlPage& page, PageContext& ctx, QrCodes& codes, const std::string& id, float width);

}  // namespace tavonel::ui
