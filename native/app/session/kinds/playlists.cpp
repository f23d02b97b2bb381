// Playlists: an input whose pictures the playout decks play, one item after another; and an advert
// break as an input, which no Layers input takes as a layer.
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
                  .madeElsewhere = "the Playlists panel, and the advert breaks' fillers",
                  .read = readPlaylist,
                  .ownSource = false,
                  .sound = SoundFrom::PlaylistDecks,
                  .playlist = true,
                  .card = {.doubleClick = "playlist", .hint = "Click: Preview \xc2\xb7 Double-click: edit the playlist"},
                  .sections = {.iso = true}});
  // An advert break: never a layer of a Layers input.
  rows.push_back({.kinds = {"break"},
                  .madeElsewhere = "a project file: no part of the program adds an advert break as an input",
                  .layerSource = false});
}

}  // namespace tavonel::kinds
