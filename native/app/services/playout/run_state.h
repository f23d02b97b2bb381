#pragma once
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
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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
