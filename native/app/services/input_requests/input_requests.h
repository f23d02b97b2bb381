#pragma once
// The per-input requests of one frame (cards, the timelines, the playlists panel, shortcuts, the web
// remote), served in order after the takes. What a playlist input is asked goes to its runner as a
// playlist command; its Mark In / Out changes the running clip in the session's playlist. A media
// file input's go to its clip transport (`clips`; none: they are skipped) at interface time `now`.
//
//   serveInputRequests (app, playlistCommands, world)
//                                     serves and empties `app.inputRequests`; `world.owned` is asked first
//                                     for each request and takes the ones another part owns (the replay
//                                     input's). Web pages get their reload and scripts through
//                                     `app.webPageRequests`, Mix inputs their takes in `world.mixTakes`,
//                                     slide shows their new slide opened again on `world.clips`.
//   advanceSlideShows (app, shownAt, now)
//                                     slide shows on Program that run on their own queue their next
//                                     "slide" request, served in the next frame
// Requests whose index names no input are skipped; kinds that fit no rule do nothing. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

struct AppState;
namespace player {
struct PlayerIO;
}

// A Mix input's take under way: its layouts swap once the take's time has run (the input upkeep).
struct MixTake {
  double start = 0;     // interface clock
  double duration = 0;  // seconds
  std::string target;   // the layout that becomes the Mix input's Program
  std::string from;     // the layout on its Program when the take began ("" none)
  std::string fx = "fade";
};

// What the per-input requests leave for later frames, kept for the run (host.service): the Mix takes
// under way by Mix input id, and when each slide show's slide went up by slides input id.
struct InputRequestMemory {
  std::map<std::string, MixTake> mixTakes;
  std::map<std::string, double> slideShownAt;
};

// True when the request was served (or dropped) by its owner.
using OwnedRequest = std::function<bool(AppState& app, int32_t index, const std::string& kind, double value)>;

struct InputRequestWorld {
  double now = 0;                                     // interface clock, seconds
  player::PlayerIO* clips = nullptr;                  // none: clip and slide requests are skipped
  OwnedRequest owned;
  std::map<std::string, MixTake>* mixTakes = nullptr; // none: Mix takes that fade are skipped
  std::map<std::string, double>* slideShownAt = nullptr;
  std::function<void(const std::string&)> copyText;   // the clipboard; none: nothing is copied
  std::function<void(const std::string&)> openLink;   // handed https addresses only
};

void serveInputRequests(AppState& app, std::vector<std::pair<std::string, std::string>>& playlistCommands,
                        const InputRequestWorld& world);
void serveInputRequests(AppState& app, std::vector<std::pair<std::string, std::string>>& playlistCommands,
                        double now = 0, player::PlayerIO* clips = nullptr,
                        const OwnedRequest& owned = nullptr);

// An https address handed to the desktop's opener as its one argument; anything else is not opened.
void openInBrowser(const std::string& url);

// The slide a show goes to by itself after the current one: the next, else the first again when it has
// two or more and loops (`slideLoop` not false), else -1.
int nextAutoSlide(const nlohmann::json& settings);
void advanceSlideShows(AppState& app, std::map<std::string, double>& shownAt, double now);

}  // namespace tavonel
