#pragma once
// Template files and the library folders they sit in.
//
// A template is the program's own JSON document: {"id", "name", "category", "description", "anim",
// "animMs", "holdMs", "motion", "fullscreen", ..., "fields": [{"id", "type", "label", "default", ...}],
// "layers": [{"kind", "a": {attribute: text}, "text"}]}. It is kept as ".json" in a library folder, or
// as a Designer title ".tvnt": the bytes "TVNT", the version byte 1, the JSON's length as 4 bytes
// (little-endian), then the JSON. A ".tavo" is either an encrypted container ("TVNT1", at least 34
// bytes) or a logo ("TVLOGO1" and a line feed); neither is a template this program can read.
//
//   readTemplateDocument (text)    the definition, or why it is not a template; attributes come out
//                                  as texts (numbers and switches written as text), field types as the
//                                  template reader names them (vocabulary.h)
//   readTemplateFile (path, decrypt)  by extension: ".json" document, ".tvnt" title, ".tavo" through
//                                  the decryption it is given (refused when that fails)
//   readDesignerTitle (path)       a ".tvnt" file: its header, then its document
//   isTitleContainer (bytes)       at least 34 bytes beginning "TVNT1"
//   decryptTitleFile (bytes, out)  the encrypted container's plain text; always false here (its cipher
//                                  and key are not this program's to know), kept as the one place
//                                  that would decrypt
//   scanGraphicsLibrary (roots, decrypt)  every template file below each (tag, folder), folders in order,
//                                  files by relative path: {"id": tag ":" path, "source", "file",
//                                  "name", "category", "description", "def"}; a file that cannot be
//                                  read is {"id", "source", "file", "name": path, "category":
//                                  "Could not load", "description": why, "error": true}; a folder
//                                  that is there but cannot be read is one entry {"id": tag ":",
//                                  "source", "file": "", "name": the folder, "category": "Could not
//                                  load", "description": "The folder could not be read (why).",
//                                  "error": true, "folder": true}; a missing folder gives nothing
//
// Limits: a file read is at most kMaxTemplateBytes, JSON nests at most kMaxTemplateDepth deep, a
// template has at most kMaxTemplateParts parts and kMaxTemplateFields fields; a folder is walked at
// most kMaxLibraryDepth folders down and gives at most kMaxLibraryFiles files. Never throws; runs on
// any thread.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::graphics {

inline constexpr size_t kMaxTemplateBytes = 2 * 1024 * 1024;
inline constexpr int kMaxTemplateDepth = 64;
inline constexpr size_t kMaxTemplateParts = 2000;
inline constexpr size_t kMaxTemplateFields = 200;
inline constexpr int kMaxLibraryDepth = 4;
inline constexpr size_t kMaxLibraryFiles = 2000;

bool isTitleContainer(std::string_view bytes);
bool decryptTitleFile(std::string_view bytes, std::string& plain);

struct TemplateRead {
  bool ok = false;
  nlohmann::json def;  // the definition when ok
  std::string error;   // a whole sentence when not
};

TemplateRead readTemplateDocument(std::string_view text);
// How an encrypted container becomes its plain text: false when it cannot.
using TitleDecrypt = std::function<bool(std::string_view bytes, std::string& plain)>;

TemplateRead readTemplateFile(const std::string& path, const TitleDecrypt& decrypt = decryptTitleFile);
TemplateRead readDesignerTitle(const std::string& path);

using LibraryRoot = std::pair<std::string, std::string>;  // source tag, folder
nlohmann::json scanGraphicsLibrary(const std::vector<LibraryRoot>& roots, const TitleDecrypt& decrypt = decryptTitleFile);

}  // namespace tavonel::graphics
