#pragma once
// Playlists, advert breaks and squeezebacks are JSON records in the session document (`setup`), not
// classes: the playlists page makes and edits them, the playout runtime reads them. This header holds
// what a new record looks like and the accessors that find and repair them.
//
//   ids            newItemId: prefix ("pl", "br", "sq", "c") + base 36 of (seconds x 1000 + a counter)
//                  + the counter's next value modulo 1000, so two ids of one second still differ
//   new records    newPlaylistRecord, newBreakRecord, newSqueezebackRecord, makeClipItems (clips from
//                  clip entries {path, name, duration, kind?, youtube?})
//   the setup      setupPlaylists ("playlists" array), setupBreaks ("breaks" block with "list" and
//                  "squeezes"): each repairs a missing or mistyped member first
//   lookups        findById (eraseById takes the record out), switcherInputOfPlaylist, breakNameById, playlistNameTaken, breakNameTaken,
//                  isLiveLink
//
// Numbers that move in whole steps are written as JSON integers, fractions as floating point.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel {
struct AppState;
struct Input;
}  // namespace tavonel

namespace tavonel::playout {

std::string newItemId(const std::string& prefix);
// The same at a given second (the counter is shared with newItemId).
std::string newItemIdAt(const std::string& prefix, int64_t secondsSince1970);

nlohmann::json newPlaylistRecord(const std::string& name);
nlohmann::json newBreakRecord(const std::string& name);
nlohmann::json newSqueezebackRecord(const std::string& name);
// Appends one new clip per entry to `target` (made an array when it is null).
void makeClipItems(nlohmann::json& target, const nlohmann::json& entries);

nlohmann::json& setupPlaylists(AppState& app);
nlohmann::json& setupBreaks(AppState& app);

// The first element of an array, or value of an object, whose "id" text equals `id` (an element
// without a text id counts as ""); null when none.
const nlohmann::json* findById(const nlohmann::json& container, const std::string& id);
nlohmann::json* findById(nlohmann::json& container, const std::string& id);
// The first object of the array whose "id" text equals `id` taken out; whether there was one.
bool eraseById(nlohmann::json& list, const std::string& id);
// The first input whose settings name the playlist; -1 when none.
int switcherInputOfPlaylist(const std::vector<Input>& inputs, const std::string& playlistId);
// A break's name from the list ("Break" when it has none); "?" for an unknown id, "" for an empty id.
std::string breakNameById(const nlohmann::json& list, const std::string& id);
bool playlistNameTaken(const nlohmann::json& playlists, int64_t n);  // "Playlist <n>"
bool breakNameTaken(const nlohmann::json& list, int64_t n);          // "Advert <n>"
// A live stream list: kind "hls", or an http(s) address holding ".m3u".
bool isLiveLink(const nlohmann::json& item);

}  // namespace tavonel::playout
