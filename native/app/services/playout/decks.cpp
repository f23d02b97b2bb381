/*
 * Carries out a playlist's orders for its two decks as engine commands. A YouTube item becomes a
 * web deck entry, and any other item is opened as an ffmpeg source. Both kinds share the deck's
 * name as key, so opening one kind removes the other. prerollAt is kept in step with each order,
 * with -1 meaning no preroll is running.
 */
#include "app/services/playout/playout.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/platform/capture/input_args.h"
#include "app/platform/capture/web_urls.h"
#include "app/session/engine_client/engine_commands.h"

namespace tavonel::playout {

using nlohmann::json;

// Source "brk" gets the decks "brk~0" and "brk~1". The run state starts over, since it belonged to
// the old names; closing sources open under those is left to the caller.
void PlaylistPlayer::rename(const std::string& source) {
  sourceId = source;
  deckNames = {source + "~0", source + "~1"};
  playlistText.clear();
  run = RunState{};
  prerollAt = {-1, -1};
}

int PlaylistPlayer::deckOf(const std::string& name) const {
  if (name.empty()) return -1;
  if (name == deckNames[0]) return 0;
  if (name == deckNames[1]) return 1;
  return -1;
}

void PlaylistDecks::open(int deck, const Item& item, double start, bool play) {
  // The number indexes two-element arrays, so anything but 0 or 1 is ignored, here and in the
  // other orders.
  if (deck != 0 && deck != 1) return;
  const std::string& name = player_.deckNames[static_cast<size_t>(deck)];
  double& preroll = player_.prerollAt[static_cast<size_t>(deck)];
  if (const std::string video = platform::normalizeYouTubeUrl(item.path); !video.empty()) {
    engine_.send(cmdSourceClose(name));
    // The same video already on this deck is moved to the new start instead of being loaded again.
    if (auto it = web_.find(name); it != web_.end() && it->second.videoId == video) {
      it->second.jumpTo = std::max(start, 0.0);
      it->second.playing = play;
      preroll = -1;
      return;
    }
    WebDeck w;
    w.address = platform::youTubeEmbedUrl({{"autoplay", play}, {"loop", false}, {"youtube", video}});
    // The address takes whole seconds: 72.9 becomes 72, and a start under 1 is left out. The cap
    // keeps the cast within range of long long.
    if (start >= 1) w.address += "&start=" + std::to_string(static_cast<long long>(std::trunc(std::min(start, 1e12))));
    w.playing = play;
    w.videoId = video;
    w.openedAt = now_;
    web_[name] = std::move(w);
    preroll = -1;
    return;
  }
  web_.erase(name);
  SourceOpen s;
  s.id = name;
  s.ffmpeg = ffmpeg_;
  s.input = {"-re"};
  // Placed ahead of the input name, where ffmpeg seeks in the input itself. 12.5 is written as
  // "12.500".
  if (start > 0.001) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", std::min(start, 1e12));
    s.input.insert(s.input.end(), {"-ss", buf});
  }
  s.input.insert(s.input.end(), {"-hwaccel", "auto"});
  // A path always reaches ffmpeg as a file (or http media) name behind a protocol allow-list, so an
  // item can name neither an option nor another protocol. An empty path names no file and fails.
  if (item.path.empty()) s.input.insert(s.input.end(), {"-protocol_whitelist", "file", "-i", "file:"});
  else for (auto& a : platform::mediaSourceArgs(item.path)) s.input.push_back(a);
  s.maxWidth = maxWidth_;
  s.maxHeight = maxHeight_;
  s.audio = true;
  s.alpha = false;
  s.audioOnly = false;
  engine_.send(cmdSourceOpen(s));
  // A deck opened without playing gets a time at which its preroll is over; one that plays at once
  // needs none.
  preroll = play ? -1 : now_ + kPrerollSeconds;
}

void PlaylistDecks::halt(int deck) {
  if (deck != 0 && deck != 1) return;
  const std::string& name = player_.deckNames[static_cast<size_t>(deck)];
  // The entry is kept, only paused, so a later open of the same video can still jump within it.
  if (auto it = web_.find(name); it != web_.end()) it->second.playing = false;
  engine_.send(cmdSourceHalt(name));
  player_.prerollAt[static_cast<size_t>(deck)] = -1;
}

void PlaylistDecks::close(int deck) {
  if (deck != 0 && deck != 1) return;
  const std::string& name = player_.deckNames[static_cast<size_t>(deck)];
  web_.erase(name);
  engine_.send(cmdSourceClose(name));
  player_.prerollAt[static_cast<size_t>(deck)] = -1;
}

void PlaylistDecks::alias(int deck) {
  if (deck != 0 && deck != 1) return;
  // Points the playlist's own source id at this deck, so users of that id need not know which deck
  // is playing.
  engine_.send(cmdSourceAlias(player_.sourceId, player_.deckNames[static_cast<size_t>(deck)]));
}

}  // namespace tavonel::playout
