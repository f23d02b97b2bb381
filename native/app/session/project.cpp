/*
 * Writes and reads project files and derives the texts that go with them: display name, saving
 * time and comparison text. A setup is written whole inside an envelope, but loading takes over
 * just the listed setup members, on top of the default document.
 */
#include "app/session/project.h"

#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/session/files.h"
#include "app/session/session_defaults.h"

namespace tavonel {

namespace {
// loadProject compares this text exactly, so changing it would shut out projects already saved.
constexpr const char* kFormat = "quillharbour-project";
constexpr const char* kNotProject = "This is not a Tavonel project file.";
}  // namespace

const std::vector<std::string>& projectSetupKeys() {
  static const std::vector<std::string> keys = {
      "inputs",    "programIndex", "previewIndex", "switcher", "mixer",  "graphics",
      "playlists", "breaks",       "outputs",      "inputTabs", "session"};
  return keys;
}

// The milliseconds are a fixed ".000"; 0 gives "1970-01-01T00:00:00.000Z".
std::string projectSavedAtText(long long secondsSince1970) {
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm {};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return buf;
}

void writeProjectFile(const std::filesystem::path& path, const nlohmann::json& setup,
                      std::string_view appVersion) {
  nlohmann::json envelope = nlohmann::json::object();
  envelope["format"] = kFormat;
  envelope["version"] = 1;
  envelope["app"] = std::string(appVersion);
  envelope["savedAt"] = projectSavedAtText(static_cast<long long>(std::time(nullptr)));
  envelope["setup"] = setup;
  writeFileAtomic(path, envelope, 2);
}

nlohmann::json loadProject(const std::filesystem::path& path) {
  const nlohmann::json doc = readJsonFile(path);
  if (!doc.is_object()) throw std::runtime_error(kNotProject);
  const auto format = doc.find("format");
  const bool tagged = format != doc.end() && format->is_string() && format->get_ref<const std::string&>() == kFormat;
  const auto setup = doc.find("setup");
  if (!tagged || setup == doc.end() || !setup->is_object()) throw std::runtime_error(kNotProject);

  nlohmann::json result = defaultSessionJson();
  // Members outside the list are dropped, and listed ones the project lacks keep their default.
  for (const std::string& key : projectSetupKeys()) {
    const auto m = setup->find(key);
    if (m != setup->end()) result[key] = *m;
  }
  // Gives these four an array whatever the project held, such as null or an object.
  for (const char* key : {"inputs", "graphics", "playlists", "outputs"}) {
    if (!result[key].is_array()) result[key] = nlohmann::json::array();
  }
  return result;
}

std::string projectDisplayName(std::string_view utf8Path) {
  if (utf8Path.empty()) return "Untitled";
  std::string_view text = utf8Path;
  // A project saved on Windows keeps its backslashes and drive letter in lists carried over;
  // its name is still what follows the last separator.
  if (isWindowsFormPath(text)) {
    // "C:\Shows\Gala.tvn" becomes "Gala.tvn" here and "Gala" below; "C:Gala.tvn" has no separator
    // and loses just its drive.
    const size_t cut = text.find_last_of("\\/");
    if (cut != std::string_view::npos) text.remove_prefix(cut + 1);
    else if (text.size() >= 2 && text[1] == ':') text.remove_prefix(2);
  }
  return pathToUtf8(pathFromUtf8(text).filename().stem());
}

// Object members are kept sorted by key, so the order of insertion does not show as a change.
// Invalid UTF-8 is replaced, where a strict dump would throw.
std::string setupSnapshotText(const nlohmann::json& setup) {
  if (setup.is_object()) {
    nlohmann::json copy = setup;
    copy.erase("session");
    return copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return setup.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavonel
