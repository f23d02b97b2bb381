#pragma once
// Settings fields that draw choices from the program's state or bind to fixed settings keys: the
// Program sound output and the exclusive output (lists of this machine's playback devices, a device
// remembered but unplugged kept by name), the time format and theme segments, the accent picker, and
// the button actions "supportReport" and "openFolder".
//
//   soundOutputChoices (cached, current)   "Off", the devices, then a remembered one that is missing
//   supportReport (settings)                the text copied for support
//   drawSpecialField / specialButton        false when the id is not one of these
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pages/described.h"

namespace tavonel::ui {

struct SoundChoices {
  std::vector<std::string> labels, values;
  int index = 0;
};
struct SoundDevice {
  std::string id, name;
};
// The playback devices as the sound fields last listed them, kept by the feature: listed again at most
// every 5 s and only while a device field is drawn.
struct SoundDeviceList {
  std::vector<SoundDevice> devices;
  double listedAt = -100;
};
// `byId`: values are device ids (exclusive output) and a missing one reads "Saved device (not
// connected)"; otherwise values are names and a missing one keeps its own name.
SoundChoices soundOutputChoices(const std::vector<SoundDevice>& devices, const std::string& current, bool byId);
std::string supportReport(const nlohmann::json* settings);

bool drawSpecialField(HtmlPage& page, PageContext& ctx, SoundDeviceList& playback, const std::string& id,
                      const nlohmann::json& field, float width);
bool specialButton(HtmlPage& page, PageContext& ctx, const std::string& id);

}  // namespace tavonel::ui
