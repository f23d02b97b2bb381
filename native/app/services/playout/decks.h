#pragma once
// A playlist input's player and the two engine sources ("decks") it plays on.
//
//   PlaylistPlayer   the run state of one playlist input (or of the advert breaks) with the names of its
//                    source and decks, the pending preroll halts and whether it was on Program
//   WebDecks         decks that show a YouTube item through a web view of the graphics renderer
//                    instead of an engine source; the frame loop drives the web view from them and
//                    writes the duration the page reports
//   PlaylistDecks    the Decks of one player for one frame: every call becomes "source_open",
//                    "source_halt", "source_close" or "source_alias" for the engine
//
// A deck is named after the player's source id with "~0" or "~1" appended; the player's own source id
// is an alias that always points at the deck of the current item, so the switcher never takes between
// decks. A deck opened held is halted by the frame loop on its first picture (preroll).
#include <array>
#include <map>
#include <string>

#include "app/services/playout/run_state.h"
#include "app/services/renderer/renderer.h"

namespace tavonel::playout {

class EngineLink;

struct PlaylistPlayer {
  RunState run;
  std::string playlistText;  // compact text of the document last loaded; "" until the first load
  std::string sourceId;      // the input's engine source id, or "brk" for the breaks
  std::array<std::string, 2> deckNames;
  std::array<double, 2> prerollAt{-1, -1};  // interface clock of a pending preroll halt; -1 none
  bool onProgram = false;

  // A fresh run under a (new) source id: decks renamed, nothing loaded.
  void rename(const std::string& source);
  // The deck of a source name, or -1.
  int deckOf(const std::string& name) const;
};

using WebDeck = ::tavonel::renderer::WebPlayer;
using WebDecks = ::tavonel::renderer::WebPlayers;  // by deck name

// How long a deck opened held may run before it is halted on its first picture.
inline constexpr double kPrerollSeconds = 0.6;

class PlaylistDecks final : public Decks {
 public:
  PlaylistDecks(EngineLink& engine, const std::string& ffmpegPath, int maxWidth, int maxHeight, WebDecks& web,
                PlaylistPlayer& player, double now)
      : engine_(engine), ffmpeg_(ffmpegPath), maxWidth_(maxWidth), maxHeight_(maxHeight), web_(web), player_(player),
        now_(now) {}
  void open(int deck, const Item& item, double start, bool play) override;
  void halt(int deck) override;
  void close(int deck) override;
  void alias(int deck) override;

 private:
  EngineLink& engine_;
  std::string ffmpeg_;
  int maxWidth_, maxHeight_;
  WebDecks& web_;
  PlaylistPlayer& player_;
  double now_;
};

}  // namespace tavonel::playout
