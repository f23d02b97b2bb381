#pragma once
// The settings store: the user's settings as one JSON document, kept in "settings.json" with a
// rolling byte copy "settings.bak.json" that a start falls back to when the file cannot be read.
// The document also carries the working session (the project setup members), the open project
// and the recent-project list, so the next start resumes where the operator left off.
//
//   Settings::load (path)       0 from the file, 1 from the backup, 2 defaults; never fails
//   Settings::save ()           writes safely; false (and lastError) when it could not. Secrets are
//                               written only protected: the destinations' "server", "key",
//                               "passphrase", "streamid" and "sctvPass" (also kept protected in the
//                               document), "youtube"."clientSecret", "webRemote"."pin", the web
//                               service's account token "service"."token" and every phone input's
//                               "code" and "token" (revealed in the document on load; a file that
//                               holds them plain still loads and is sealed at its next save); a save
//                               that cannot protect them fails. The files, the backup and the copies
//                               of unreadable files are the owner's alone (0600)
//   startSettings (...)         the start-up order: load, report a restored backup, import once, save
//   addRecentProject / removeRecentProject / samePath   the recent list, at most 10, newest first
//   storeWorkingSession / workingSessionSetup           the show as it was left, kept in the settings
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavonel {

nlohmann::json defaultSettings();

struct Settings {
  nlohmann::json document = defaultSettings();
  std::filesystem::path path;
  std::string lastError;

  int load(const std::filesystem::path& file);
  bool save();
};

// Copies the earlier desktop version's settings over the document, apart from what must not come
// across (destinations, rememberKeys, youtube, migrations, project, projectDirty).
bool importEarlierSettings(nlohmann::json& document, const std::filesystem::path& earlierFile);

// What the program entry runs before any window: load `settingsFile`, log a restored backup, and
// when the import has not been done yet, try it once and save. Returns the load result.
// A settings file that cannot be read is kept aside as "settings.unreadable-<date>-<time>.json" (with
// "-2", "-3"... when one of that second is there) before anything is saved over it, so the operator's
// settings are never lost to the defaults of a start, nor an earlier kept copy to a later one.
void keepUnreadableSettings(const std::filesystem::path& file);
int startSettings(Settings& settings, const std::filesystem::path& settingsFile,
                  const std::filesystem::path& earlierFile);

// The earlier desktop version's settings: "settings.json" in the folder "Tavonel" of the user's
// configuration folder, the folder above the default data folder. Empty when unknown.
std::filesystem::path earlierSettingsFile();

// Copies the project setup members of `setup` into the settings document and notes the open
// project (an empty path: none, written as null) and whether it has unsaved changes. Does not save.
void storeWorkingSession(nlohmann::json& document, const nlohmann::json& setup, std::string_view projectPath,
                         bool dirty);

// The setup to restore at start: the default session with the stored setup members over it.
nlohmann::json workingSessionSetup(const nlohmann::json& document);

void addRecentProject(nlohmann::json& document, std::string_view utf8Path);
void removeRecentProject(nlohmann::json& document, std::string_view utf8Path);

// Whether two UTF-8 paths name the same file: Windows-form texts compared folded, others
// compared exactly after making them absolute and resolving what exists.
bool samePath(std::string_view a, std::string_view b);

}  // namespace tavonel
