/*
 * Keeps the page's selections pointing at records that exist, appends picked files as clips and
 * builds the records behind the New buttons. The steps edit the session's JSON in place, through
 * references they fetch from playout on each call. Appending and creating report through
 * `changed`; repairing a selection has no callback and reports nothing.
 */
#include "app/playlists_page/page_model.h"

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"

namespace tavonel::ui::playlists {

using nlohmann::json;

int tabFromName(const std::string& name) {
  if (name == "breaks") return 1;
  if (name == "squeezes") return 2;
  return 0;
}

namespace {

// The id of the first object of the list, or "" when there is none.
std::string firstId(const json& list) {
  if (!list.is_array()) return {};
  for (const json& e : list)
    if (e.is_object()) return jsonStr(e, "id");
  return {};
}

// An id that names an object of the list, else the first object's.
void repair(std::string& id, const json& list) {
  const json* found = playout::findById(list, id);
  if (!found || !found->is_object()) id = firstId(list);
}

}  // namespace

void repairSelection(PlaylistsPage& page, AppState& app) {
  json& playlists = playout::setupPlaylists(app);
  json& breaks = playout::setupBreaks(app);
  const std::string before = page.selectedPlaylistId;
  repair(page.selectedPlaylistId, playlists);
  // A clip id belongs to one playlist, so a new playlist drops it and the repair below picks that
  // playlist's first clip.
  if (page.selectedPlaylistId != before) page.selectedClipId.clear();
  repair(page.selectedBreakId, breaks["list"]);
  repair(page.selectedSqueezeId, breaks["squeezes"]);
  json* pl = playout::findById(playlists, page.selectedPlaylistId);
  if (pl && pl->is_object()) {
    // On an object without "items", operator[] inserts null, which the next line turns into an
    // empty list.
    json& items = (*pl)["items"];
    if (!items.is_array()) items = json::array();
    repair(page.selectedClipId, items);
  } else {
    page.selectedClipId.clear();
  }
}

void takeHandedFiles(PlaylistsPage& page, AppState& app, const std::function<void()>& changed) {
  json& drop = app.pages.playlistPick;
  if (!drop.is_object()) return;
  const std::string target = jsonStr(drop, "for");
  json entries = json::array();
  playout::makeClipItems(entries, drop.contains("files") ? drop["files"] : json::array());
  // Consumed before the target is looked up, so a pick is taken once even when its playlist or
  // break is gone. The entries must be built first, because this discards the files.
  drop = nullptr;
  if (entries.empty()) return;
  auto append = [&](json& to) {
    if (!to.is_array()) to = json::array();
    for (const json& e : entries) to.push_back(e);
    if (changed) changed();
  };
  // rfind at position 0 tests the prefix only. It has 9 characters, so "playlist:ab" gives the id
  // "ab"; "break:" has 6.
  if (target.rfind("playlist:", 0) == 0) {
    json* pl = playout::findById(playout::setupPlaylists(app), target.substr(9));
    if (!pl || !pl->is_object()) return;
    append((*pl)["items"]);
    if (page.selectedClipId.empty()) page.selectedClipId = jsonStr(entries[0], "id");
  } else if (target.rfind("break:", 0) == 0) {
    json* br = playout::findById(playout::setupBreaks(app)["list"], target.substr(6));
    if (!br || !br->is_object()) return;
    append((*br)["clips"]);
  }
}

void createOnTab(PlaylistsPage& page, AppState& app, int tab, const std::function<void(const std::string&)>& request,
                 const std::function<void()>& changed) {
  if (tab == 0) {
    json& playlists = playout::setupPlaylists(app);
    // With three playlists the search begins at 4 and climbs past taken names.
    int64_t n = static_cast<int64_t>(playlists.size()) + 1;
    while (playout::playlistNameTaken(playlists, n)) ++n;
    json rec = playout::newPlaylistRecord("Playlist " + std::to_string(n));
    // Copied out before the record is moved into the list, since the request below still needs it.
    const std::string id = jsonStr(rec, "id");
    playlists.push_back(std::move(rec));
    page.selectedPlaylistId = id;
    page.selectedClipId.clear();
    if (request) request("action:plAddInput:" + id);
  } else if (tab == 1) {
    json& list = playout::setupBreaks(app)["list"];
    int64_t n = static_cast<int64_t>(list.size()) + 1;
    while (playout::breakNameTaken(list, n)) ++n;
    json rec = playout::newBreakRecord("Advert " + std::to_string(n));
    page.selectedBreakId = jsonStr(rec, "id");
    list.push_back(std::move(rec));
  } else {
    json& squeezes = playout::setupBreaks(app)["squeezes"];
    json rec = playout::newSqueezebackRecord("Squeezeback " + std::to_string(squeezes.size() + 1));
    page.selectedSqueezeId = jsonStr(rec, "id");
    squeezes.push_back(std::move(rec));
  }
  if (changed) changed();
}

}  // namespace tavonel::ui::playlists
