#pragma once
// The playout automation of one running program: playlist inputs playing on their decks, advert
// breaks that interrupt Program and return, breaks between playlist items, and the break chip.
// The service's face, the one header of it other folders include: with it come the playlist, break and
// squeezeback records, the time and schedule helpers, the playlist import and the video site's pages.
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
//
// The service's other headers are its inside: they include this one, and no other folder does.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/renderer/renderer.h"

// Playlists, advert breaks and squeezebacks are JSON records in the session document (`setup`), not
// classes: the playlists page makes and edits them, the playout runtime reads them. This header holds
// what a new record looks like and the accessors that find and repair them.
//
//   ids            newItemId: prefix ("pl", "br", "sq", "c") + base 36 of (seconds x 1000 + a counter)
//                  + the counter's next value modulo 1000, so two ids of one second still differ
//   new records    newPlaylistRecord, newBreakRecord, newSqueezebackRecord, makeClipItems (clips from
//                  clip entries {path, name, duration, kind?, youtube?})
//   the setup      setupPlaylists ("playlists" array), setupBreaks ("breaks" block with "list" and
//                  "squeezes"): each repairs a missing or mistyped member first
//   lookups        findById (eraseById takes the record out), switcherInputOfPlaylist, breakNameById, playlistNameTaken, breakNameTaken,
//                  isLiveLink
//
// Numbers that move in whole steps are written as JSON integers, fractions as floating point.
namespace tavonel {
struct AppState;
struct Input;
}  // namespace tavonel

namespace tavonel::playout {

std::string newItemId(const std::string& prefix);
// The same at a given second (the counter is shared with newItemId).
std::string newItemIdAt(const std::string& prefix, int64_t secondsSince1970);

nlohmann::json newPlaylistRecord(const std::string& name);
nlohmann::json newBreakRecord(const std::string& name);
nlohmann::json newSqueezebackRecord(const std::string& name);
// Appends one new clip per entry to `target` (made an array when it is null).
void makeClipItems(nlohmann::json& target, const nlohmann::json& entries);

nlohmann::json& setupPlaylists(AppState& app);
nlohmann::json& setupBreaks(AppState& app);

// The first element of an array, or value of an object, whose "id" text equals `id` (an element
// without a text id counts as ""); null when none.
const nlohmann::json* findById(const nlohmann::json& container, const std::string& id);
nlohmann::json* findById(nlohmann::json& container, const std::string& id);
// The first object of the array whose "id" text equals `id` taken out; whether there was one.
bool eraseById(nlohmann::json& list, const std::string& id);
// The first input whose settings name the playlist; -1 when none.
int switcherInputOfPlaylist(const std::vector<Input>& inputs, const std::string& playlistId);
// A break's name from the list ("Break" when it has none); "?" for an unknown id, "" for an empty id.
std::string breakNameById(const nlohmann::json& list, const std::string& id);
bool playlistNameTaken(const nlohmann::json& playlists, int64_t n);  // "Playlist <n>"
bool breakNameTaken(const nlohmann::json& list, int64_t n);          // "Advert <n>"
// A live stream list: kind "hls", or an http(s) address holding ".m3u".
bool isLiveLink(const nlohmann::json& item);

}  // namespace tavonel::playout

// Time for the playout automation and the playlists page: how durations and times of day are
// written, how typed times and dates are read, how a break's or squeezeback's schedule becomes start
// times, and how long clips play.
//
//   writing        formatDuration "m:ss" / "h:mm:ss", formatTimeOfDay "HH:MM[:SS]", formatStartTime
//   reading        parseTimeOfDay (strict: H:MM[:SS] with an optional am/pm), parseDate "YYYY-MM-DD"
//   local days     localTime, makeLocalTime, localDayStart, secondOfDay, onChosenDay, inRunWindow,
//                  runWindowEndText
//   schedules      isEveryMode, daySlots, nextScheduledStart (squeezebacks), nextBreakDue (breaks)
//   clip lengths   clipPlayLength, clipsTotalLength, jsonNumOrText
//
// Points in time are whole seconds since 1970; times of day are seconds since local midnight. Local
// time comes from the C library with the daylight-saving flag left to the system, so the process's
// time zone (TZ) decides; nothing else here has state. Values outside any sensible range (huge
// numbers of days or minutes) are held to the range rather than overflowing.
namespace tavonel::playout {

// "--:--" for a negative or not finite value; whole seconds as "m:ss" below an hour, else "h:mm:ss".
std::string formatDuration(double seconds);
// Rounded to the nearest second and brought into one day; "HH:MM" unless withSeconds is set or the
// seconds are not 0.
std::string formatTimeOfDay(double secondsSinceMidnight, bool withSeconds = false);
// "today HH:MM", "tomorrow HH:MM" or the weekday's abbreviation and the time.
std::string formatStartTime(int64_t start, int64_t now);

// Seconds since midnight of "9:30", "09:30:15", "9:30 pm", "9:30 P. M." ...; -1 when unreadable.
int parseTimeOfDay(std::string_view text);
// "YYYY-MM-DD" with a month 1..12 and a day 1..31 (a day past the month's end rolls over when used).
bool parseDate(std::string_view text, int& year, int& month, int& day);

// The local broken-down time of t (all zero when the system cannot convert it).
std::tm localTime(int64_t t);
// The moment of a local date and time. The day may run past the month's end and the hour, minute and
// second past theirs (they carry over); the system settles daylight saving, so on the day clocks go
// forward a time that does not exist lands after the change.
int64_t makeLocalTime(int year, int month0, int64_t day, int hour, int minute, int second);
// Local midnight `days` days after t's local date.
int64_t localDayStart(int64_t t, int64_t days);
// Local hour x 3600 + minute x 60 + second of t.
int secondOfDay(int64_t t);
// The weekday filter of obj's "schedule": no "days" (or none given) means every day.
bool onChosenDay(const nlohmann::json& obj, int64_t t);
// Whether t lies inside obj's "startDate" / "runDays" window; no readable start date: always.
bool inRunWindow(const nlohmann::json& obj, int64_t t);
// "Fri, Mar 14, 2025": the last day of a closed run window; empty when the window has no end.
std::string runWindowEndText(const nlohmann::json& obj);

// obj's "schedule" repeats every N minutes.
bool isEveryMode(const nlohmann::json& obj);
// The start times of one day, ascending (at most 1440 for an "every" schedule).
std::vector<int> daySlots(const nlohmann::json& obj);
// The first start of an enabled squeezeback strictly after `after` within eight days; 0 when none.
int64_t nextScheduledStart(const nlohmann::json& obj, int64_t after);
// When an enabled break with clips is next due after `after`; an every-N break counts from its last
// run (lastRun, 0 when none). 0 when none within eight days.
int64_t nextBreakDue(const nlohmann::json& brk, int64_t after, int64_t lastRun);

// Seconds a clip plays: its duration, cut at "trimOut" when that lies after "trimIn", less
// "trimIn"; 0 when no duration is known.
double clipPlayLength(const nlohmann::json& clip);
// The summed play length of the clips that are not switched off; `unknown` (when given) tells
// whether any of them has no known length.
double clipsTotalLength(const nlohmann::json& clips, bool* unknown = nullptr);
// A number member, or a text member read as a decimal number (0 when it does not begin with one);
// the fallback for any other member or a missing key.
double jsonNumOrText(const nlohmann::json& obj, std::string_view key, double fallback);

}  // namespace tavonel::playout

// BreakTimes: which advert breaks and squeezebacks fell due since the clock last looked, and when each
// break is next due. A break scheduled every N minutes counts from when it last finished; the break
// runtime writes that time at the end of a break and removes it when the break starts.
//
//   dueBreaks         ids of the breaks whose slot the clock passed since the previous check
//   dueSqueezebacks   the same for squeezebacks
//   nextDue           a break's next due time for the pages and the break chip (now when overdue)
//   reset             forget the check times, so nothing that fell due meanwhile is caught up
//
// The first check only records the time, a check in the same second reports nothing, and a clock that
// went back only records its new time: nothing is ever reported twice or caught up. Main thread only.
namespace tavonel::playout {

struct BreakTimes {
  std::map<std::string, int64_t> lastRun;  // break id -> when it last finished (seconds since 1970)
  int64_t lastBreakCheck = 0;
  int64_t lastSqueezeCheck = 0;

  std::vector<std::string> dueBreaks(const nlohmann::json& breaks, int64_t now);
  std::vector<std::string> dueSqueezebacks(const nlohmann::json& squeezes, int64_t now);
  int64_t nextDue(const nlohmann::json& brk, int64_t now) const;
  void reset();
};

}  // namespace tavonel::playout

// What the playout automation needs of the engine: whether it runs, a way to send a command, and what
// it reported of a source. The frame loop hands the real client (EngineClientLink); tests hand a
// recorder. SourceChange is one reported change of a source: "opened", or the reason it ended
// ("closed" after a halt or close, "source ended" at the end of its media, else a failure text).
namespace tavonel {
class EngineClient;
struct SourceEvent;
}

namespace tavonel::playout {

struct SourceChange {
  std::string id;
  std::string state;
};

class EngineLink {
 public:
  virtual ~EngineLink() = default;
  virtual bool running() const = 0;
  virtual void send(const nlohmann::json& command) = 0;
  virtual bool isSourceOpen(const std::string& id) const = 0;
  virtual double sourceDuration(const std::string& id) const = 0;  // seconds; 0 when not known
  virtual bool hasPicture(const std::string& id) const = 0;        // the source drew a thumbnail of its own
};

// The engine process client as the automation sees it.
class EngineClientLink final : public EngineLink {
 public:
  explicit EngineClientLink(EngineClient& client) : client_(client) {}
  bool running() const override;
  void send(const nlohmann::json& command) override;
  bool isSourceOpen(const std::string& id) const override;
  double sourceDuration(const std::string& id) const override;
  bool hasPicture(const std::string& id) const override;
 private:
  EngineClient& client_;
};

// The client's source events as the automation reads them. The frame loop takes the events once per
// frame and hands the same list to the playlist decks and the clip players.
std::vector<SourceChange> sourceChangesOf(const std::vector<SourceEvent>& events);

}  // namespace tavonel::playout

// Web pages and pictures read the way a desktop browser asks for them, for the playlists page's link
// reader and its clip pictures. A blocking GET over the program's one HTTP client (net/http.h): https,
// or plain http to this machine only, a size cap, and one sentence for the operator when it fails.
// Worker threads only.
//
//   fetchPageAsBrowser (address, limit)   {ok, body, error}
//   youtubeSiteBase / youtubeImageBase    the video site's page and picture hosts; TAVONEL_BASE_YOUTUBE
//                                         and TAVONEL_BASE_YOUTUBE_IMAGES replace them
namespace tavonel::playout {

struct FetchedPage {
  bool ok = false;
  std::string body;
  std::string error;  // one sentence when not ok
};

// A redirect is followed only to https; any other redirect, and every answer but 200, is reported as
// "The server answered <status>." with nothing kept. `abort` ends the exchange early.
FetchedPage fetchPageAsBrowser(const std::string& address, size_t limit, const std::atomic<bool>* abort = nullptr);

std::string youtubeSiteBase();
std::string youtubeImageBase();

}  // namespace tavonel::playout

// Turning a pasted address into playlist clip entries: a video site's playlist page becomes its videos,
// a watch page one video with its title and length, and any other address one plain entry. Everything
// here works on text that was already downloaded and never touches the network; all functions are
// pure and may run on any thread.
//
//   decodeHtmlEntities   the six entities the site's attributes use ("&amp;" last, so "&amp;lt;" stays "&lt;")
//   readJsonStringAt     the JSON string literal that starts at a position (escapes decoded)
//   readOgTitle          the page's og:title
//   badgeSeconds         "4:05" 245, "1:02:03" 3723; anything else 0
//   scrapeYouTubePlaylist  two passes (lockups, then playlist renderers), each video once, in page order
//   readVideoPage        a watch page's title and "lengthSeconds"
//   youtubeItem          {"path": watch address, "name", "kind": "youtube", "youtube": id, "duration"}
//   playlistItemFromAddress  {"path", "name", "duration": 0} with "kind": "hls" for .m3u addresses
//   youtubePlaylistId    the "list" id of a video-site address; empty for anything else
//   playlistPageAddress / watchPageAddress   the pages to download for an id, on a given site base
namespace tavonel::playout {

std::string decodeHtmlEntities(std::string text);
std::string readJsonStringAt(std::string_view page, size_t position);
std::string readOgTitle(std::string_view page);
double badgeSeconds(std::string_view badge);
// `title` (may be null) gets the og:title, or "YouTube playlist" when the page has none.
nlohmann::json scrapeYouTubePlaylist(std::string_view page, std::string* title);
void readVideoPage(std::string_view page, std::string* title, double* seconds);
nlohmann::json youtubeItem(const std::string& id, const std::string& title, double seconds);
nlohmann::json playlistItemFromAddress(const std::string& address);
std::string youtubePlaylistId(const std::string& address);

// The id goes into the query as it is only when every character is a letter, a digit, "_" or "-";
// any other byte is percent-encoded, so a pasted id can never add a parameter or change the path.
std::string encodeQueryValue(std::string_view value);
std::string playlistPageAddress(const std::string& base, const std::string& listId);
std::string watchPageAddress(const std::string& base, const std::string& videoId);

}  // namespace tavonel::playout

// One running playlist: its items, what plays next, and the two decks it plays on.
//
//   Item            one parsed playlist item (parseItems reads a playlist document's "items")
//   Decks           what the run asks of its two decks: open an item (playing or held at a start),
//                   halt, close, and let the playlist's own source answer for a deck
//   RunState        the run: load a document, transport (play, pause, toggle, stop, restart, next,
//                   previous, goTo, cue, seek), engine reports (setDeckDuration, onSourceEnded), one
//                   tick per frame (end rules, preload, waits, scheduled starts) and the status read-out
//   parseItemTime   the lenient time-of-day reader of item "at" and "until" texts
//
// The current item runs on one deck while the next one is opened, held, on the other deck in the last
// six seconds; at the end the other deck takes over and the finished one is closed. The run never
// talks to the engine: every deck action goes through the Decks handed to the call, and the run
// keeps no reference to it. Three clocks meet here and are never mixed: `now` is the interface clock
// in seconds, times of day are local seconds since midnight, and wait deadlines are wall-clock
// milliseconds since 1970. Main thread only.
namespace tavonel::playout {

struct Item {
  std::string id;
  std::string name;  // the file name of `path` when the document gives none
  std::string path;
  double duration = 0;  // seconds; 0 or less: not known
  double trimIn = 0;    // never negative
  double trimOut = 0;   // 0 or less: none
  bool enabled = true;
  std::string at;             // time of day the item starts by itself
  std::string atMode = "now"; // "next": it becomes the next item at that time
  std::string after = "next"; // end rule: "next", "stop", "wait", "until" or "goto"
  double wait = 0;            // seconds of the "wait" rule
  std::string until;          // time of day that ends the "until" rule
  std::string gotoId;         // the "goto" member: the item that follows under the "goto" rule
  bool playable() const { return enabled && !path.empty(); }
};

// A document's "items": every object element in order; anything else gives no items.
std::vector<Item> parseItems(const nlohmann::json& document);
// "9:30", "9:5", "21:30:10", "9:30 pm", "12:00am": seconds since midnight, or -1.
int parseItemTime(const std::string& text);

class Decks {
 public:
  virtual ~Decks() = default;
  // Shows the item on the deck from `start` seconds of media time, running or held there.
  virtual void open(int deck, const Item& item, double start, bool play) = 0;
  virtual void halt(int deck) = 0;  // stops running, keeps the picture
  virtual void close(int deck) = 0;
  virtual void alias(int deck) = 0;  // the playlist's own source now shows this deck
};

struct RunState {
  struct Status {
    std::string id, name;
    std::string nextId, nextName;
    std::string waitText;
    double position = 0;  // seconds from the item's trimIn
    double length = 0;
    double waitSeconds = 0;
    bool playing = false, held = false, finished = false, waiting = false;
  };

  std::vector<Item> items;
  std::string order = "sequence";  // "sequence" or "shuffle"
  std::string repeat = "all";      // "all", "one" or "off"
  Item current;                    // empty id: none
  int deck = 0;
  std::array<std::string, 2> deckItemIds;
  std::array<double, 2> deckDurations{0, 0};
  double startPos = 0;   // media time at startTime
  double startTime = 0;  // interface clock
  bool playing = false;
  bool held = false;
  bool finished = false;
  double waitDeadlineMs = -1;  // -1 no wait; -2 asked for, set by the next tick; else a wall-clock deadline
  std::string waitText;
  double waitMs = 0;
  int waitUntil = -1;
  bool stopRequest = false;
  bool heldSignal = false;
  std::vector<std::string> shuffleQueue;
  bool cycleDone = false;
  std::string gotoTarget;
  int failures = 0;
  double resumedAt = -1;  // interface clock of the last reopen of the current deck at a position; -1 none
  int changes = 0;
  double lastTickSecond = -1;
  std::vector<std::string> logLines;
  std::mt19937 rng{std::random_device{}()};

  // The document and the choice of the next item.
  void load(const nlohmann::json& document);
  const Item* findItem(const std::string& id) const;
  std::vector<Item> playableItems() const;
  std::string firstItemId();
  std::string peekNextId();
  std::string takeNextId();

  // Transport.
  void play(double now, Decks& decks);
  void pause(double now, Decks& decks);
  void toggle(double now, Decks& decks);
  void stop(double now, Decks& decks);
  void restart(double now, Decks& decks);
  void next(double now, Decks& decks);
  void previous(double now, Decks& decks);
  void goTo(const std::string& id, bool play, double now, Decks& decks);
  void cue(const std::string& id, double now, Decks& decks);
  void seek(double seconds, double now, Decks& decks);

  // What the engine reports, and the frame's tick.
  void setDeckDuration(int deck, double seconds);
  void onSourceEnded(int deck, const std::string& state, double now, Decks& decks);
  void tick(double now, double secondOfDay, double nowMs, Decks& decks);

  double position(double now) const;  // media time, trimIn included
  double playLength() const;          // of the current item; 0 when not known
  Status status(double now, double nowMs);
  std::vector<std::string> takeLog();
  bool isPlaying() const { return playing; }
  int currentDeck() const { return deck; }
  int changeCount() const { return changes; }
  void setStopRequest(bool on) { stopRequest = on; }
  bool takeHeldSignal();
  // A wait was asked for or runs (its deadline may not be set yet).
  bool waiting() const { return waitDeadlineMs != -1; }

 private:
  void loadItem(const Item& item, bool play, double now, Decks& decks);
  void advance(double now, Decks& decks);
  void finish(Decks& decks);
  void itemFinished(double now, Decks& decks);
  void skipFailedItem(double now, Decks& decks);
  void preloadNext(double now, Decks& decks);
  void freeze(double now, Decks& decks);
  void clearWait();
};

}  // namespace tavonel::playout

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
