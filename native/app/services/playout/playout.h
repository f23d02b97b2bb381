#pragma once
// The playout automation of one running program: playlist inputs playing on their decks, advert
// breaks that interrupt Program and return, breaks between playlist items, and the break chip.
//
// The frame loop owns one Playout for the whole run and calls, on the main thread, once per frame:
//   runPlaylistStep     after the engine client was polled: players follow their playlists, Program,
//                       queued commands, durations and preroll halts, tick, and report into the inputs
//   runBreakStep        after the scheduler: requests, soft and between-item waits, the break on air,
//                       scheduled breaks
//   runBreakChipStep    right after: next due times and the break chip in the application state
//   runSourceStateStep  later, with the engine's source changes of this frame: ends and failures of
//                       the decks reach their runs
// Each step takes a PlayoutFrame: the application state, the engine, the ffmpeg program and the
// frame's three clocks (FrameTimes). Nothing here blocks or sends anything but engine commands.
// After the steps the frame loop reads `take` (a take the automation sent), `breakOnAir` and
// `breakDeck` (Program sound follows the break deck) and `webDecks` (decks shown by web views).
//
// Control surfaces never call into this: they queue (input id, command) pairs in `commands`, or set
// `AppState::breakRequest` or post an `EndBreak`; the scheduler sets `identRequest`.
//
// Test aid: with TAVONEL_BREAK_TEST set (any value) the first break of the list is asked for once,
// 10 s after the splash has gone (what plays before the break is then on screen, however long a
// busy machine holds the splash).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/playout/decks.h"
#include "app/services/playout/due_clock.h"
#include "app/services/playout/engine_link.h"

namespace tavonel {
struct AppState;
struct Input;
}  // namespace tavonel

namespace tavonel::playout {

// The three clocks of one frame.
struct FrameTimes {
  double now = 0;          // interface clock, seconds since the interface started
  double secondOfDay = 0;  // local time of day, seconds since midnight
  double epochMs = 0;      // wall clock, milliseconds since 1970
  int64_t epochSeconds = 0;
};
// The clocks of a frame at interface time `now` and wall-clock `epochMs` (local time from TZ).
FrameTimes frameTimesAt(double now, double epochMs);

struct PlayoutFrame {
  AppState& app;
  EngineLink& engine;
  std::string ffmpegPath;
  FrameTimes times;
};

// What the last take the automation sent means for the frame loop: the source it believes Program
// shows (so it sends no "switcher_set" for it) and how long Program's sound crossfades.
struct TakeNote {
  bool pending = false;  // set by a take; the frame loop clears it once it has read the note
  std::string programSource;
  double soundFadeMs = 0;
};

struct ActiveBreak {
  nlohmann::json brk;
  std::string returnTo;        // input to put back on Program afterwards
  std::string heldInput;       // playlist input that was interrupted
  std::string heldState;       // "held", "play" or ""
  std::string programAtStart;  // id of the Program input when the break started
  std::vector<int32_t> graphicsOff;
  double startedAt = 0;
};

// A running squeezeback as the break chip shows it.
struct SqueezeChip {
  std::string name;
  bool fromGraphic = false;
  double secondsLeft = 0;
};

struct Playout {
  // Playlist inputs.
  std::map<std::string, PlaylistPlayer> players;                // by input id
  std::vector<std::pair<std::string, std::string>> commands;   // (input id, command text), in order
  std::map<std::string, int> changeCounts;                      // by input id: items that reached their end
  WebDecks webDecks;
  TakeNote take;

  // Advert breaks.
  std::optional<ActiveBreak> activeBreak;  // the break on air
  bool breakOnAir = false;
  PlaylistPlayer breakPlayer;
  std::string breakDeck;  // the deck of the break's current clip, while one is on air
  std::vector<nlohmann::json> breakQueue;
  nlohmann::json pendingBreak;  // {"br", "input", "since"[, "between"]} while a break waits; else null
  std::map<std::string, int64_t> skipNoticeTimes;
  std::vector<int32_t> carriedGraphics;
  bool dueTimesDirty = false;          // a break started or finished: the chip step recomputes due times
  bool breakEndsSqueezeback = false;  // a break started: the squeezeback step ends its squeezeback and clears this
  // Squeezebacks asked for on the playlists page, for the squeezeback step to take on its next frame,
  // and the squeezeback that step has on Program ("" when none).
  std::string squeezeRequest;  // id of a squeezeback to run now
  bool endSqueezeRequested = false;
  std::string squeezeOnAirId;
  BreakTimes breakTimes;
  struct {
    std::string breakId, returnTo;  // a scheduled programme's ident, and the input to return to
  } identRequest;
  bool endBreakAsked = false;  // end the break on air, or cancel the one that waits (the feature hands it over)
  // The programme the schedule had on Program while the program was starting (its input and title):
  // start-up runs none of that input's triggers, and the operator is told which.
  struct {
    std::string input, title;
  } startUpProgramme;
  bool breakTestDone = false;
  double splashGoneAt = -1;  // interface clock when the main window first showed; -1 not yet

  // Between-item breaks and the break chip.
  std::string betweenKey;
  std::map<std::string, int64_t> betweenTurns;
  std::string lastAnnouncement;
  int64_t lastDueSecond = -1;
};

void runPlaylistStep(Playout& p, PlayoutFrame& f);
void runBreakStep(Playout& p, PlayoutFrame& f);
void runBreakChipStep(Playout& p, PlayoutFrame& f, const SqueezeChip* squeeze = nullptr);
void runSourceStateStep(Playout& p, PlayoutFrame& f, const std::vector<SourceChange>& changes);

// The input on Program; null when the Program index is outside the inputs.
Input* programInput(AppState& app);
// The clips of a break document that can play: objects, not switched off, with a path.
nlohmann::json playableClips(const nlohmann::json& brk);
// The input's engine source id; "" when there is no such input, it has no source or its media is missing.
std::string engineSourceId(const AppState& app, int index);
// Asks the engine for a take to `target` (a cut, or the switcher's transition) and notes it.
void sendTake(Playout& p, PlayoutFrame& f, const std::string& target, bool cut);

// Hands the engine's (or a web deck's) durations of the player's decks to its run, passes on the end a
// web deck's page reported, and halts a deck opened held once the engine shows its first picture, or
// 30 s after its preroll time without one.
void serveDecks(PlaylistPlayer& player, PlayoutFrame& f, Decks& decks, WebDecks* web);

// The web decks whose sound is heard: each playlist's current deck and, while a break is on air, the
// break's, when a web view shows it. The deck that preloads the next item stays silent until it takes over.
std::vector<std::string> heardWebDecks(const Playout& p);

// The break operations (used by the break step; the frame loop's requests go through AppState).
void runBreak(Playout& p, PlayoutFrame& f, const nlohmann::json& brk, bool manual);
void startBreak(Playout& p, PlayoutFrame& f, const nlohmann::json& brk, const std::string& heldInput,
                const std::string& returnTo);
void finishBreak(Playout& p, PlayoutFrame& f, bool endedEarly);
void returnFromBreak(Playout& p, PlayoutFrame& f, bool cut);

}  // namespace tavonel::playout

// What the breaks are asked (posted to AppState::requests).
namespace tavonel {

// End the break on air, or cancel the one that waits.
struct EndBreak {};

}  // namespace tavonel
