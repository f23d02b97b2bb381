/*
 * Builds the JSON records of the playout with new ids, and finds, repairs or removes such records
 * in the JSON it is given. Clip entries pass through makeClipItems, which turns each into a full
 * record and appends it to the caller's array. The setup accessors and findById return references
 * or pointers into the caller's JSON, so edits through them change that document itself, and a
 * pointer into an array must not be kept across an append or erase there. The one state shared
 * between calls is the atomic id counter.
 */
#include "app/services/playout/playout.h"

#include <atomic>
#include <ctime>

#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "protocol/media_length.h"

namespace tavonel::playout {

using nlohmann::json;

namespace {

std::atomic<uint64_t> idCounter{0};

// Prepends each remainder, so the highest digit comes first: 71 gives 'z' (35), then '1', hence
// "1z". Zero gives an empty string.
std::string base36Digits(uint64_t v) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), kDigits[v % 36]);
    v /= 36;
  }
  return out;
}

json emptySchedule(const char* mode) {
  // Members of both modes are present whatever the mode. The empty lists need json::array(), since
  // plain braces would give null.
  return {{"days", json::array()}, {"every", 30}, {"from", ""}, {"mode", mode}, {"times", json::array()}, {"to", ""}};
}

bool nameTaken(const json& list, const std::string& name) {
  if (!list.is_array()) return false;
  for (const json& e : list)
    if (e.is_object() && jsonStr(e, "name") == name) return true;
  return false;
}

}  // namespace

// Second 1 with the counter at 0 gives 1000, which is "rs" in base 36, then the suffix 1: prefix
// "pl" yields "plrs1". A time before 1970 counts as 0.
std::string newItemIdAt(const std::string& prefix, int64_t secondsSince1970) {
  const uint64_t c = idCounter.fetch_add(1);
  const uint64_t t = secondsSince1970 > 0 ? static_cast<uint64_t>(secondsSince1970) : 0;
  return prefix + base36Digits(t * 1000 + c) + std::to_string((c + 1) % 1000);
}

std::string newItemId(const std::string& prefix) { return newItemIdAt(prefix, static_cast<int64_t>(std::time(nullptr))); }

json newPlaylistRecord(const std::string& name) {
  return {{"autoPause", true}, {"autoPlay", true}, {"id", newItemId("pl")}, {"items", json::array()},
          {"name", name},      {"order", "sequence"}, {"repeat", "all"}};
}

json newBreakRecord(const std::string& name) {
  return {{"clips", json::array()}, {"enabled", true},  {"id", newItemId("br")},    {"kind", "advert"},
          {"maxWait", 3},           {"name", name},     {"schedule", emptySchedule("times")},
          {"shuffle", false},       {"soft", false},    {"transition", "fx"}};
}

json newSqueezebackRecord(const std::string& name) {
  return {{"animMs", 700},
          {"design", {{"layout", {{"items", json::array()}}}, {"template", "l-left"}}},
          {"duration", 30},
          {"enabled", true},
          {"id", newItemId("sq")},
          {"name", name},
          {"rect", json::array({0.25, 0, 0.75, 0.75})},
          {"runDays", 0},
          {"schedule", emptySchedule("every")},
          {"startDate", ""}};
}

// A target that is neither null nor an array stays as it is, and nothing is appended.
void makeClipItems(json& target, const json& entries) {
  if (target.is_null()) target = json::array();
  if (!target.is_array() || !entries.is_array()) return;
  for (const json& e : entries) {
    json clip = {{"after", "next"},  {"at", ""},       {"atMode", "now"}, {"duration", mediaLength(jsonNum(e, "duration", 0))},
                 {"enabled", true},  {"goto", ""},     {"id", newItemId("c")}, {"name", jsonStr(e, "name")},
                 {"path", jsonStr(e, "path")}, {"trimIn", 0}, {"trimOut", 0}, {"until", ""}, {"wait", 5}};
    // Optional members are copied unchanged, whatever their type; a clip whose entry lacks them
    // has no such key at all.
    if (e.is_object()) {
      if (auto k = e.find("kind"); k != e.end()) clip["kind"] = *k;
      if (auto y = e.find("youtube"); y != e.end()) clip["youtube"] = *y;
    }
    target.push_back(std::move(clip));
  }
}

json& setupPlaylists(AppState& app) {
  // Indexing by key throws on an array or a scalar, so the setup has to be an object first.
  if (!app.setup.is_object()) app.setup = json::object();
  json& p = app.setup["playlists"];
  if (!p.is_array()) p = json::array();
  return p;
}

json& setupBreaks(AppState& app) {
  if (!app.setup.is_object()) app.setup = json::object();
  json& b = app.setup["breaks"];
  // The defaults for "armed" and "onlyLive" come only with a whole new block; an existing block
  // without them is not filled up.
  if (!b.is_object()) b = {{"armed", false}, {"list", json::array()}, {"onlyLive", true}};
  // Indexing a missing key inserts null, which fails the array test, so one check covers both
  // missing and mistyped members.
  if (!b["list"].is_array()) b["list"] = json::array();
  if (!b["squeezes"].is_array()) b["squeezes"] = json::array();
  return b;
}

const json* findById(const json& container, const std::string& id) {
  // Iterating a JSON scalar would visit the scalar itself, so only real containers go on.
  if (!container.is_array() && !container.is_object()) return nullptr;
  for (const json& e : container)
    if (jsonStr(e, "id") == id) return &e;
  return nullptr;
}

json* findById(json& container, const std::string& id) {
  // The container came in mutable, so the cast only gives that back, and both overloads share one
  // search.
  return const_cast<json*>(findById(static_cast<const json&>(container), id));
}

bool eraseById(json& list, const std::string& id) {
  if (!list.is_array()) return false;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->is_object() && jsonStr(*it, "id") == id) {
      // Erasing invalidates the iterator, so the loop must end here.
      list.erase(it);
      return true;
    }
  return false;
}

int switcherInputOfPlaylist(const std::vector<Input>& inputs, const std::string& playlistId) {
  for (size_t i = 0; i < inputs.size(); ++i)
    if (jsonStr(inputs[i].settings, "playlistId") == playlistId) return static_cast<int>(i);
  return -1;
}

std::string breakNameById(const json& list, const std::string& id) {
  if (list.is_array()) {
    for (const json& b : list)
      if (b.is_object() && jsonStr(b, "id") == id) return jsonStringOr(b, "name", "Break");
  }
  return id.empty() ? "" : "?";
}

bool playlistNameTaken(const json& playlists, int64_t n) { return nameTaken(playlists, "Playlist " + std::to_string(n)); }
bool breakNameTaken(const json& list, int64_t n) { return nameTaken(list, "Advert " + std::to_string(n)); }

// The kind decides first, whatever the path. Otherwise ".m3u" may stand anywhere in the address,
// so ".m3u8" and addresses with a query after it match too, while a local list file does not.
bool isLiveLink(const json& item) {
  if (jsonStr(item, "kind") == "hls") return true;
  const std::string path = jsonStr(item, "path");
  return (startsWith(path, "http://") || startsWith(path, "https://")) && path.find(".m3u") != std::string::npos;
}

}  // namespace tavonel::playout
