// Playlists: an input whose pictures the playout decks play, one item after another.
#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds/families.h"
#include "app/shell/json_read.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

void readPlaylist(Input& in, const json& s, const InputBuilders&) {
  in.hasSource = !jsonStr(s, "playlistId").empty();
  in.playing = false;
  in.hasAudio = in.hasSource;
}

}  // namespace

void addPlaylists(std::vector<KindRow>& rows) {
  rows.push_back({.kinds = {"playlist"},
                  .read = readPlaylist,
                  .ownSource = false,
                  .sound = SoundFrom::PlaylistDecks,
                  .playlist = true,
                  .card = {.doubleClick = "playlist", .hint = "Click: Preview \xc2\xb7 Double-click: edit the playlist"},
                  .sections = {.iso = true}});
}

}  // namespace tavonel::kinds
