/*
 * Applies the playlist editor's changes to the JSON records and to the app's request queue,
 * without drawing anything. Typed times and pauses are parsed and handed back for the caller to
 * store, while a trim is checked and written here in one step. Commands for the switcher are only
 * appended to inputRequests, not carried out here.
 */
#include "app/playlists_page/clip_edits.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/playlists_page/page_texts.h"
#include "app/services/playout/schedule_time.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "protocol/media_length.h"

namespace tavonel::ui::playlists {

using nlohmann::json;

int playlistInputIndex(const AppState& app, const std::string& playlistId) {
  for (size_t i = 0; i < app.inputs.size(); ++i)
    if (kindOf(app.inputs[i]).playlist && jsonStr(app.inputs[i].settings, "playlistId") == playlistId)
      return static_cast<int>(i);
  return -1;
}

bool sendPlaylistCommand(AppState& app, const std::string& playlistId, const std::string& command) {
  const int index = playlistInputIndex(app, playlistId);
  if (index < 0) {
    postNotice(app.notices, "", 0, "Add this playlist to the switcher first (Add to switcher).", "", 4);
    return false;
  }
  app.inputRequests.push_back({index, command, -1});
  return true;
}

bool commitTrim(json& item, const std::string& inText, const std::string& outText) {
  const double in = parseTrimTime(inText), out = parseTrimTime(outText);
  const double d = mediaLength(jsonNum(item, "duration", 0));
  // Both points are tested before either is written, so a refusal leaves the old pair whole. With
  // d at 60, in 10 and out 75 pass and are stored as 10 and 0, while in 60 is refused.
  if (in < 0 || out < 0 || (out > 0 && in >= out) || (d > 0 && in >= d)) return false;
  item["trimIn"] = in;
  item["trimOut"] = d > 0 && out >= d ? 0.0 : out;
  return true;
}

std::string committedTimeOfDay(std::string_view text) {
  const int s = playout::parseTimeOfDay(text);
  return s < 0 ? std::string() : playout::formatTimeOfDay(s, true);
}

int committedWait(std::string_view text) {
  long long n = committedInteger(text);
  if (n == 0) n = 5;
  // The clamp runs on the wide type, so a huge number becomes 86400 before the cast to int; a
  // negative one becomes 1.
  return static_cast<int>(std::clamp<long long>(n, 1, 86400));
}

std::string removeClip(json& items, const std::string& id) {
  if (!items.is_array()) return {};
  int at = -1;
  for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i)
    if (items[static_cast<size_t>(i)].is_object() && jsonStr(items[static_cast<size_t>(i)], "id") == id) {
      at = i;
      break;
    }
  if (at < 0) return {};
  items.erase(items.begin() + at);
  for (json& other : items) {
    if (!other.is_object() || jsonStr(other, "goto") != id) continue;
    other["goto"] = "";
    if (jsonStr(other, "after") == "goto") other["after"] = "next";
  }
  if (items.empty()) return {};
  // After the erase, at is the index of the clip that followed. When the last of three went,
  // min(2, 1) picks the new last one.
  const size_t next = std::min(static_cast<size_t>(at), items.size() - 1);
  return items[next].is_object() ? jsonStr(items[next], "id") : std::string();
}

}  // namespace tavonel::ui::playlists
