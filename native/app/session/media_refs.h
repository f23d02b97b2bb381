#pragma once
// The media files a setup names (file and image inputs, playlist items, advert-break clips):
// which are missing, relinking them, removing what uses them, and removing inputs with the
// renumbering of every reference to the inputs that stay. All work on the setup as JSON.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

// One missing file: the path as first found and the labels of its users, in the order found.
struct MissingMedia {
  std::string path;
  std::vector<std::string> users;
};

// Called with the object holding a reference, the member holding the path, a label for the
// operator (input "Name", playlist "Name", break "Name") and the input's position (-1 for a
// playlist item or break clip). The visitor may change the object.
using MediaVisitor =
    std::function<void(nlohmann::json& object, const std::string& member, const std::string& label, int inputIndex)>;

// Inputs first, then playlist items, then break clips.
void forEachMediaReference(nlohmann::json& setup, const MediaVisitor& visit);

// Files that `exists` denies, grouped by mediaPathKey; addresses ("://") and empty texts are skipped.
std::vector<MissingMedia> findMissingMedia(const nlohmann::json& setup,
                                           const std::function<bool(const std::string&)>& exists);

// Every reference naming the same file as oldPath now holds newPath as given.
void relinkMedia(nlohmann::json& setup, std::string_view oldPath, std::string_view newPath);

// Drops the playlist items and break clips that use the file and removes the inputs that do.
void removeMediaFromSetup(nlohmann::json& setup, std::string_view path);

// Removes one input, moves Program and Preview off it, and drops its tab items and the graphics
// that show it.
void removeInputFromSetup(nlohmann::json& setup, int position);

// Removes the inputs at these positions and renumbers Program, Preview, the mixer channels of the
// saved form and the session's inputs.
void removeInputsFromSetup(nlohmann::json& setup, const std::vector<int>& positions);

// The key under which two references name the same file (see pathKey).
std::string mediaPathKey(std::string_view path);

// A drive path ("C:\", "C:/") or a rooted one ("\x", "/x").
bool isAbsoluteLocalPath(std::string_view text);

// The new position of an old input position, -1 when it was removed or is not a JSON integer in range.
int remapInputIndex(const std::vector<int>& indexMap, const nlohmann::json& value);

}  // namespace tavonel
