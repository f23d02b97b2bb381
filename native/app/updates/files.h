#pragma once
// The updater's files: JSON read whole, written whole (".tmp" then rename), the one path rule for
// paths read back from its own files, and its log's time stamps.
//
//   readJsonFile (path)          null when unreadable; a leading UTF-8 byte order mark is skipped;
//                                malformed content gives a value that is neither an object nor null
//   insideFolder (folder, path)  `path` names an entry directly in `folder` (no "..", no other folder)
//   usableFolderName (name)      a name that can be a version's folder: not empty, not "." or "..",
//                                not hidden
//   writePending (...)           pending.json: {"file","patch","sha512","version"} in that order, compact
//   localTimeIso ()              local time, ISO 8601 with milliseconds and the offset from UTC
//   appendLogLine (path, text)   one "<time> <text>" line; failures are ignored
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel::updates {

nlohmann::json readJsonFile(const std::filesystem::path& path);
bool insideFolder(const std::filesystem::path& folder, const std::string& path);
bool usableFolderName(const std::string& name);
bool writeWhole(const std::filesystem::path& path, const std::string& bytes);
void writePending(const std::filesystem::path& path, const std::string& file, bool patch, const std::string& sha512,
                  const std::string& version);
std::string localTimeIso();
void appendLogLine(const std::filesystem::path& path, const std::string& text);

}  // namespace tavonel::updates
