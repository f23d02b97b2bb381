/*
 * Turns the saved settings into what the window's edges show and carries the user's requests back
 * into them. The settings' JSON is the one source of truth: requests change it, and the rows in
 * AppState are rebuilt from it on each `serveBarRequests`, after a pending toggle is applied.
 * Readers accept JSON of the wrong shape and fall back to defaults, while the functions that
 * change outputs first bring it into shape. `addScreenOutput` and `toggleScreenOutput` only change
 * the document in memory; saving is left to their callers.
 */
#include "app/outputs/bar_requests.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/services/destinations/destinations.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/session/session_doc.h"
#include "app/session/settings.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel {

namespace {

// The settings become an object first, whatever they held.
nlohmann::json& outputsOfAnySettings(nlohmann::json& settings) {
  if (!settings.is_object()) settings = nlohmann::json::object();
  // A missing or wrongly typed "outputs" is replaced by an empty list. The reference returned
  // points into `settings`, so changes through it are changes to the document.
  nlohmann::json& list = settings["outputs"];
  if (!list.is_array()) list = nlohmann::json::array();
  return list;
}

std::string sourceLabel(const std::string& source, const AppState& app) {
  if (source == "program") return "Program";
  if (source == "preview") return "Preview";
  if (source == "multiview") return "Multiview";
  // Accepts an id with or without the "input:" prefix of 6 characters: "input:s3" and "s3" both
  // look up "s3".
  const std::string id = source.rfind("input:", 0) == 0 ? source.substr(6) : source;
  const int32_t i = app.findInput(id);
  return i >= 0 ? app.inputs[static_cast<size_t>(i)].name : "a removed input";
}

}  // namespace

void openRecordingsFolder(AppState& app, const Settings& settings) {
  // Asks for the path of a recording starting now and takes its folder, so the folder shown
  // follows the same rules as a real recording. The callback answers that no file exists, as the
  // file name is thrown away anyway.
  const std::string next = recording::recordingFilePath(
      settings.document, recording::userProfileFolder(), std::time(nullptr), [](const std::string&) { return false; }, "");
  const std::filesystem::path folder = std::filesystem::path(next).parent_path();
  const std::string problem = recording::recordingFolderProblem(folder.string());
  if (!problem.empty()) {
    postNotice(app.notices, "", 2, "The recordings folder could not be opened", problem, 6);
    return;
  }
  std::error_code ec;
  // An existing folder is no error here. The overloads with an error code are used so that a
  // failure becomes a notice instead of an exception.
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    postNotice(app.notices, "", 2, "The recordings folder could not be made", folder.string() + ": " + ec.message(), 6);
    return;
  }
  // Reveals the folder itself: the file manager opens the parent of the path it is given.
  app.requests.post(RevealFile{(folder / ".").string()});
}

// Builds one row per object in the list and skips other entries. Settings that are no object, or
// have no list, give no rows.
std::vector<ScreenOutputState> screenOutputStates(const nlohmann::json& settings, const AppState& app,
                                                  const std::vector<platform::DisplayInfo>& displays) {
  std::vector<ScreenOutputState> out;
  const auto list = settings.is_object() ? settings.find("outputs") : settings.end();
  if (!settings.is_object() || list == settings.end() || !list->is_array()) return out;
  int others = 0;
  for (const platform::DisplayInfo& d : displays) others += d.holdsMainWindow ? 0 : 1;
  for (const nlohmann::json& o : *list) {
    if (!o.is_object()) continue;
    ScreenOutputState s;
    s.id = jsonStringOr(o, "id", "");
    s.name = jsonStringOr(o, "name", "Output");
    s.sourceLabel = sourceLabel(jsonStringOr(o, "source", "program"), app);
    const auto e = o.find("enabled");
    // Only a real boolean true counts as on; a number or a string such as "true" counts as off, as
    // in `toggleScreenOutput`.
    s.showing = e != o.end() && e->is_boolean() && e->get<bool>();
    const platform::ScreenOutputStatus status = platform::screenOutputStatus(o, displays);
    s.status = status.state;
    s.statusText = status.text;
    // Whether it would show if it were switched on.
    nlohmann::json on = o;
    // The change is made on a copy, so asking this question does not switch on the saved output.
    on["enabled"] = true;
    s.hasDisplay = platform::screenOutputStatus(on, displays).state == "live";
    const auto d = o.find("display");
    if (d != o.end() && d->is_number()) {
      // An output set to display 2 reads "Display 2" while it could be shown there, and "display
      // off" when it could not.
      const int n = d->get<int>();
      s.displayLabel = s.hasDisplay ? "Display " + std::to_string(n) : "display off";
    } else {
      // Every display but the main window's: there is one as soon as a second display is connected.
      s.displayLabel = "all displays (" + std::to_string(std::max<int>(others + 1, 1)) + ")";
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<ScreenOutputState> screenOutputStates(const nlohmann::json& settings, const AppState& app, int displays) {
  std::vector<platform::DisplayInfo> list;
  // Lays the displays side by side: number 2 starts at x = 1920, number 3 at 3840. A count of zero
  // or less is treated as one display.
  for (int i = 1; i <= std::max(displays, 1); ++i) list.push_back({i, {1920 * (i - 1), 0, 1920, 1080}, i == 1});
  return screenOutputStates(settings, app, list);
}

bool toggleScreenOutput(nlohmann::json& settings, const std::string& id) {
  bool found = false;
  for (nlohmann::json& o : outputsOfAnySettings(settings)) {
    if (!o.is_object() || jsonStringOr(o, "id", "") != id) continue;
    const auto e = o.find("enabled");
    // A missing or non-boolean "enabled" counts as off, so the first toggle writes true. The loop
    // goes on after a match, so entries sharing an id flip together.
    o["enabled"] = !(e != o.end() && e->is_boolean() && e->get<bool>());
    found = true;
  }
  return found;
}

std::string addScreenOutput(nlohmann::json& settings, const std::vector<platform::DisplayInfo>& displays) {
  nlohmann::json& list = outputsOfAnySettings(settings);
  auto taken = [&](const std::string& id) {
    for (const nlohmann::json& o : list)
      if (o.is_object() && jsonStringOr(o, "id", "") == id) return true;
    return false;
  };
  // The run's source ids start again at s1 while saved outputs keep theirs.
  std::string id = newSourceId();
  while (taken(id)) id = newSourceId();
  // The pairs all begin with a string, so the JSON library builds an object from them. The name
  // counts the entries before the insertion: with two in the list the new one is "Output 3". It
  // starts switched off, so nothing covers a display until the user asks.
  list.push_back({{"id", id},
                  {"name", "Output " + std::to_string(list.size() + 1)},
                  {"source", "program"},
                  {"display", platform::defaultScreenDisplay(displays)},
                  {"mode", "fullscreen"},
                  {"labels", false},
                  {"enabled", false}});
  return id;
}

void serveBarRequests(AppState& app, Settings& settings, const std::vector<platform::DisplayInfo>& displays) {
  if (!app.screenOutputToggle.empty()) {
    // The file is written only when an output was flipped; an id that matches nothing is dropped
    // without a save.
    if (toggleScreenOutput(settings.document, app.screenOutputToggle) && !settings.save())
      logWarn("settings not saved: " + settings.lastError);
    // Cleared whether or not the toggle or the save worked, or the output would flip again on the
    // next call.
    app.screenOutputToggle.clear();
  }
  app.updateClicked = false;
  // What the strip and the panel show next frame.
  app.destinationStates = destinations::destinationStatesFrom(settings.document);
  app.screenOutputs = displays.empty() ? screenOutputStates(settings.document, app, app.monitorCount)
                                       : screenOutputStates(settings.document, app, displays);
  app.recordFormatLabel = recording::recordingContainerTag(settings.document);
}

}  // namespace tavonel
