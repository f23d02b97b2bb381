#pragma once
// The PLAYLISTS tab of the switcher view's side panel: one card per playlist of the session with its
// summary, whether its switcher input is on Program or Preview, and, once the playlist is an input,
// what it plays now, the transport, CUT and Preview and the next clip; a card unfolds into its clip
// list, where a click plays that clip. The panel edits nothing: it raises page requests and per-input
// requests that the frame loop hands to the playlist's runner.
//
//   playlistsPanel (state, unfoldedId, origin, size)   draws the panel; called while the tab shows;
//                                          `unfoldedId`: the playlist whose clip list is unfolded, the
//                                          panel's only memory
//   clipPlayLength (clip)                  seconds a clip plays between its marks (0: unknown)
//   formatPlayTime (seconds)               "m:ss" or "h:mm:ss"; empty for 0 and below
//   findPlaylistInput (state, id)          index of the first "playlist" input of that playlist, or -1
// Sizes are units times the kit's scale. Main thread only.
#include <cstdint>
#include <string>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct AppState;
namespace ui {

void playlistsPanel(AppState& state, std::string& unfoldedId, ImVec2 origin, ImVec2 size);
double clipPlayLength(const nlohmann::json& clip);
std::string formatPlayTime(double seconds);
int32_t findPlaylistInput(const AppState& state, const std::string& playlistId);

}  // namespace ui
}  // namespace tavonel
