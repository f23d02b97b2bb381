#pragma once
// The per-input requests of one frame (cards, the timelines, the playlists panel, shortcuts, the web
// remote), served in order after the takes. What a playlist input is asked goes to its runner as a
// playlist command; its Mark In / Out changes the running clip in the session's playlist. A media
// file input's go to its clip transport (`clips`; none: they are skipped) at interface time `now`.
//
//   serveInputRequests (app, playlistCommands, now, clips, owned)
//                                     serves and empties `app.inputRequests`; `owned` is asked first for
//                                     each request and takes the ones another part owns (the replay input's)
// Requests whose index names no input are skipped; kinds that fit no rule do nothing. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavonel {

struct AppState;
namespace player {
struct PlayerIO;
}

// True when the request was served (or dropped) by its owner.
using OwnedRequest = std::function<bool(AppState& app, int32_t index, const std::string& kind, double value)>;

void serveInputRequests(AppState& app, std::vector<std::pair<std::string, std::string>>& playlistCommands,
                        double now = 0, player::PlayerIO* clips = nullptr,
                        const OwnedRequest& owned = nullptr);

}  // namespace tavonel
