// Special fields of the settings page: sound outputs, time format, theme, accent, support report.
#include "app/settings_pages/special_fields.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <imgui.h>

#include "app/services/destinations/destinations.h"
#include "app/session/app_state.h"
#include "app/settings_pages/settings_report.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/theme_settings.h"
#include "sys/sound.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

// Options must be strings: get throws on any other JSON type.
std::vector<std::string> optionsOf(const json& field) {
  std::vector<std::string> out;
  for (const json* o : listOf(member(field, "options"))) out.push_back(o->get<std::string>());
  return out;
}

// The time is stamped before the listing, so a failed listing leaves the list empty and is not
// repeated until more than 5 seconds have passed. The starting value of -100 makes the first call
// list at once.
const std::vector<SoundDevice>& playbackDevices(SoundDeviceList& playback) {
  const double now = ImGui::GetTime();
  if (now - playback.listedAt > 5.0) {
    playback.listedAt = now;
    playback.devices.clear();
    if (auto list = sys::sound::list_endpoints(sys::sound::Direction::Render)) {
      for (const auto& e : *list) playback.devices.push_back({e.id, e.name});
    }
  }
  return playback.devices;
}

// The OS line of the support report: this system's name and release.
std::string osLine() {
  std::string pretty;
  std::ifstream in("/etc/os-release");
  for (std::string line; std::getline(in, line);) {
    // Matches the key only at the start of a line; the 12 skipped below is the length of
    // "PRETTY_NAME=". Quotes are removed only as a pair.
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      pretty = line.substr(12);
      if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"') pretty = pretty.substr(1, pretty.size() - 2);
    }
  }
  utsname u{};
  // If uname fails the kernel text stays empty and the brackets are left out below.
  const std::string kernel = ::uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : std::string();
  if (pretty.empty()) return "OS: " + kernel;
  return "OS: " + pretty + (kernel.empty() ? "" : " (" + kernel + ")");
}

}  // namespace

// Labels and values run in parallel, so the index picked in the list also selects the value to
// store. With devices A and B and a remembered name C, the labels are Off, A, B, C and the index
// is 3.
SoundChoices soundOutputChoices(const std::vector<SoundDevice>& devices, const std::string& current, bool byId) {
  SoundChoices c;
  c.labels.push_back("Off");
  c.values.push_back("");
  for (const SoundDevice& d : devices) {
    c.labels.push_back(d.name);
    c.values.push_back(byId ? d.id : d.name);
  }
  bool known = false;
  // Starts after "Off". The search does not stop at a match, so among devices with equal values
  // the last one is selected.
  for (size_t i = 1; i < c.values.size(); ++i) {
    if (c.values[i] == current) {
      c.index = static_cast<int>(i);
      known = true;
    }
  }
  // Appending the missing device keeps the saved choice visible and selected, instead of the field
  // falling back to "Off".
  if (!current.empty() && !known) {
    c.labels.push_back(byId ? "Saved device (not connected)" : current);
    c.values.push_back(current);
    c.index = static_cast<int>(c.values.size()) - 1;
  }
  return c;
}

// Accepts null settings. Without a configured folder it uses the one under HOME, and if HOME is
// unset too the recordings line ends empty.
std::string supportReport(const json* settings) {
  std::string folder = settings ? jsonStr(member(*settings, "record"), "folder") : std::string();
  if (folder.empty()) {
    if (const char* home = std::getenv("HOME")) folder = std::string(home) + "/Tavonel Recordings";
  }
  return "Tavonel support report\nProduct: Tavonel - 3.0.2 x64\n" + osLine() + "\nRecordings: " + folder;
}

// ctx.settings must not be null, since it is dereferenced before the id is examined.
bool drawSpecialField(HtmlPage&, PageContext& ctx, SoundDeviceList& playback, const std::string& id, const json& field,
                      float width) {
  json& settings = *ctx.settings;
  if (id == "programSoundOut" || id == "exclusiveOut") {
    const bool exclusive = id == "exclusiveOut";
    json& audio = settings["audio"];
    if (!audio.is_object()) audio = json::object();
    const char* key = exclusive ? "exclusiveOut" : "programOut";
    // The same flag picks the key and the kind of value: the exclusive output is stored by device
    // id, the program output by name.
    SoundChoices c = soundOutputChoices(playbackDevices(playback), jsonStr(audio, key), exclusive);
    int index = c.index;
    if (kit::combo("##sel", c.labels, &index, width) && index >= 0 && static_cast<size_t>(index) < c.values.size()) {
      audio[key] = c.values[static_cast<size_t>(index)];
      reportSettingsChanged(ctx);
    }
    return true;
  }
  if (id == "timeFmtSeg" || id == "themeSeg") {
    const bool time = id == "timeFmtSeg";
    const char* key = time ? "timeFormat" : "theme";
    // A missing or unknown value selects the first segment, 24h or dark. The choice is mapped by
    // position and not by text, so the field's options must be listed in that order.
    int index = jsonStr(settings, key) == (time ? "12h" : "light") ? 1 : 0;
    if (kit::segmented("##seg", optionsOf(field), &index)) {
      settings[key] = index == 1 ? (time ? "12h" : "light") : (time ? "24h" : "dark");
      reportSettingsChanged(ctx);
    }
    return true;
  }
  if (id == "accentPicker") {
    const uint32_t accent = readThemeSettings(settings).accent;
    // Exactly enough for "#", six hex digits and the terminator; the mask below keeps the number
    // to six digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", accent & 0xffffff);
    std::string picked;
    if (kit::colourWell("##accentpop", accent, text, picked)) {
      settings["accent"] = picked;
      reportSettingsChanged(ctx);
    }
    return true;
  }
  return false;
}

bool specialButton(HtmlPage&, PageContext& ctx, const std::string& id) {
  if (id == "supportReport") {
    ImGui::SetClipboardText(supportReport(ctx.settings).c_str());
    postNotice(ctx.app.notices, "", 1, "Support report copied to the clipboard.", "", 4);
    return true;
  }
  if (id == "openFolder") {
    // Only posts a request; the folder is not opened during drawing.
    ctx.app.requests.post(OpenRecordingsFolder{});
    return true;
  }
  return false;
}

}  // namespace tavonel::ui
