#pragma once
// The playlist editor's rules that change records rather than draw them: commands to a playlist's
// switcher input, a clip's trim, start time and pause as typed, and taking a clip out.
//
//   playlistInputIndex   the first input of kind "playlist" that shows the playlist; -1 when none
//   sendPlaylistCommand  queues {input, command, -1}; without an input, the notice and false
//   commitTrim           refuses contradictory points (false: nothing written); an out point at or
//                        past the length means "to the end" (0)
//   committedTimeOfDay   "" or HH:MM:SS
//   committedWait        a leading whole number; 0 or none gives 5; held to 1..86400
//   removeClip           the last item with the id goes; rules that jumped to it play the next clip;
//                        gives the id to select next ("" when none is left)
//   movePlaylistItem     the caller's move of a dragged row
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct AppState;
}

namespace tavonel::ui::playlists {

int playlistInputIndex(const AppState& app, const std::string& playlistId);
bool sendPlaylistCommand(AppState& app, const std::string& playlistId, const std::string& command);
bool commitTrim(nlohmann::json& item, const std::string& inText, const std::string& outText);
std::string committedTimeOfDay(std::string_view text);
int committedWait(std::string_view text);
std::string removeClip(nlohmann::json& items, const std::string& id);

}  // namespace tavonel::ui::playlists
