#pragma once
// Project files (".tvn"): one show kept in a file. The envelope names the format
// ("quillharbour-project", version 1), the program version that saved it and the time of saving,
// and holds the switcher session document in its saved form under "setup".
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

// The eleven setup members a project carries and the settings keep as the working session,
// in their fixed order.
const std::vector<std::string>& projectSetupKeys();

// Replaces the file whole; throws the sentences of writeFileAtomic and leaves an earlier file as it was.
void writeProjectFile(const std::filesystem::path& path, const nlohmann::json& setup,
                      std::string_view appVersion);

// The session document of a project: the default document with the project's setup members
// copied over it. Throws the sentences of readJsonFile or "This is not a Tavonel project file.".
nlohmann::json loadProject(const std::filesystem::path& path);

// "Untitled" for a project never saved, else the file name without its last extension.
std::string projectDisplayName(std::string_view utf8Path);

// Compact text of a setup without its "session" member, compared to tell unsaved changes:
// graphics going on or off air are not changes to the project.
std::string setupSnapshotText(const nlohmann::json& setup);

// The time of saving as written in a project: whole seconds, "%Y-%m-%dT%H:%M:%S.000Z" in UTC.
std::string projectSavedAtText(long long secondsSince1970);

}  // namespace tavonel
