#pragma once
// Video players drawn by web views of the graphics renderer: a playlist deck that shows an online video
// is one of them, keyed by the deck's engine source id. The playlist runtime makes and drops entries and
// reads `duration` and `ended`; the renderer section opens a view "yt:" + key for each, feeds the view
// into the engine under the key, plays, pauses and seeks the page's video, and writes back what the page
// reports. Main thread only.
#include <map>
#include <string>

namespace tavonel::renderer {

struct WebPlayer {
  std::string address;  // the page the view loads
  bool playing = false;
  std::string videoId;
  double jumpTo = -1;   // seconds to jump to; -1 none (set back to -1 once sent)
  double duration = 0;  // seconds, as the page reports it; 0 until then
  bool ended = false;   // the page's video reached its end; the runtime clears it once it has acted
  double openedAt = -1; // interface clock when the page was asked for; -1 once its length came or it gave up
};
using WebPlayers = std::map<std::string, WebPlayer>;

// The view id of a player is this prefix and the player's key.
inline const std::string kPlayerPrefix = "yt:";

}  // namespace tavonel::renderer
