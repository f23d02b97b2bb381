#pragma once
// The files the operator's work lives in: reading a JSON document, replacing a file safely
// (whole to "<name>.tmp", synced, then renamed over the target), and the UTF-8 path texts that
// documents keep. Every failure is a std::runtime_error whose text is one sentence to show.
//
// Paths in documents may come from a Windows machine (drive letters, backslashes). Such texts are
// compared folded (case and separator); POSIX paths are compared exactly, since their
// filesystems tell case apart.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

// Reads and parses a whole JSON file (a leading UTF-8 byte-order mark is skipped; nothing but
// white space may follow the value). Throws "The file could not be opened." or
// "The file is damaged (not valid JSON).".
nlohmann::json readJsonFile(const std::filesystem::path& path);

// The two halves of readJsonFile: the whole file's bytes ("The file could not be opened.") and
// the strict parse of a text ("The file is damaged (not valid JSON).").
std::string readFileBytes(const std::filesystem::path& path);
nlohmann::json parseJsonText(std::string_view text);

// Writes `value` (keys sorted, `indent` spaces per level, UTF-8 unescaped, invalid UTF-8 replaced
// by U+FFFD) to "<path>.tmp", syncs it, renames it over `path` and syncs the folder. The file is the
// owner's alone (0600) and missing folders are made 0700: these are the user's show and settings,
// which hold secrets. On failure the old file is untouched; throws one of
// "The file could not be written (is the folder read-only?).",
// "The disk refused the write (is it full?)." or "The file could not be replaced: <reason>".
void writeFileAtomic(const std::filesystem::path& path, const nlohmann::json& value, int indent);

// The same replacement for bytes already in hand (backups are copied this way).
void writeBytesAtomic(const std::filesystem::path& path, std::string_view bytes);

// UTF-8 text to path and back. Text that is not valid UTF-8 throws std::system_error.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

// True for a text in Windows form: a drive letter and colon at the start, or any backslash.
bool isWindowsFormPath(std::string_view text);

// The text under which two path texts name the same file: Windows-form texts with ASCII capitals
// made small and "/" turned into "\"; any other text unchanged.
std::string pathKey(std::string_view text);

// An absolute path a document names: a POSIX path (/media/a.mp4), a drive path (C:\media\a.mp4) or a
// network share (\\server\share\a.mp4); "" for anything else (relative paths, a bare drive, other types).
std::string absolutePathOf(const nlohmann::json& value);
// Adds absolutePathOf(value) to `paths` when there is one.
void collectAbsolutePath(std::set<std::string>& paths, const nlohmann::json& value);
// Every absolute "path" member of a document, from the root down to six levels below it.
void collectPathsDeep(std::set<std::string>& paths, const nlohmann::json& value, int depth = 0);

}  // namespace tavonel
