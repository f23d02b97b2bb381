// The run's playback: two decks, end rules, waits, failures, transport and scheduled starts.
#include <algorithm>
#include <cmath>

#include "app/services/playout/playout.h"

namespace tavonel::playout {

namespace {

constexpr double kPreloadSeconds = 6;
constexpr double kShortestEnd = 0.5;  // a "source ended" earlier than this is a failure
constexpr double kRestartAfter = 3;   // "previous" further into an item restarts it
constexpr double kResumeRetryWithin = 5;  // a resumed deck failing this soon is opened once more
constexpr double kHalfDay = 43200;

}  // namespace

double RunState::position(double now) const {
  if (playing && !waiting() && !held) return now - startTime + startPos;
  return startPos;
}

double RunState::playLength() const {
  double d = current.duration;
  double len = 0;
  if (d > 0) {
    if (current.trimOut > current.trimIn) d = std::min(d, current.trimOut);
    len = std::max(d - current.trimIn, 0.0);
  }
  if (len == 0) len = std::max(deckDurations[static_cast<size_t>(deck)] - current.trimIn, 0.0);
  return len;
}

void RunState::clearWait() {
  waitDeadlineMs = -1;
  waitUntil = -1;
  waitMs = 0;
}

void RunState::loadItem(const Item& item, bool play, double now, Decks& decks) {
  const Item chosen = item;  // `item` may live in `items` or be `current` itself
  const int b = deck;
  int c = 1 - b;
  if (deckItemIds[static_cast<size_t>(c)] != chosen.id && current.id.empty()) c = b;
  decks.open(c, chosen, chosen.trimIn, play);
  deckItemIds[static_cast<size_t>(c)] = chosen.id;
  decks.alias(c);
  if (c != b && !deckItemIds[static_cast<size_t>(b)].empty()) {
    decks.close(b);
    deckItemIds[static_cast<size_t>(b)].clear();
    deckDurations[static_cast<size_t>(b)] = 0;
  }
  deck = c;
  current = chosen;
  resumedAt = -1;
  startPos = chosen.trimIn;
  playing = play;
  startTime = now;
  clearWait();
  held = false;
  finished = false;
}

void RunState::advance(double now, Decks& decks) {
  const std::string id = takeNextId();
  if (const Item* it = findItem(id); it && !id.empty()) loadItem(*it, true, now, decks);
  else finish(decks);
}

void RunState::finish(Decks& decks) {
  playing = false;
  finished = true;
  clearWait();
  decks.halt(deck);
}

void RunState::freeze(double now, Decks& decks) {
  decks.halt(deck);
  startPos = position(now);
  waitDeadlineMs = -2;
}

void RunState::itemFinished(double now, Decks& decks) {
  if (current.id.empty()) return;
  failures = 0;
  changes += 1;
  if (stopRequest) {
    stopRequest = false;
    heldSignal = true;
    held = true;
    decks.halt(deck);
    return;
  }
  const std::string& rule = current.after;
  if (rule == "stop") {
    decks.halt(deck);
    playing = false;
    const std::string id = takeNextId();
    if (const Item* it = findItem(id); it && !id.empty()) loadItem(*it, false, now, decks);
    else finish(decks);
    return;
  }
  if (rule == "wait" && current.wait > 0) {
    freeze(now, decks);
    waitText = "Pause " + formatDuration(std::floor(current.wait));
    waitMs = current.wait * 1000;
    waitUntil = -1;
    return;
  }
  if (rule == "until") {
    if (const int t = parseItemTime(current.until); t >= 0) {
      freeze(now, decks);
      waitText = "Waiting until " + formatTimeOfDay(t);
      waitUntil = t;
      return;
    }
  }
  if (rule == "goto" && !current.gotoId.empty() && findItem(current.gotoId)) gotoTarget = current.gotoId;
  advance(now, decks);
}

void RunState::skipFailedItem(double now, Decks& decks) {
  logLines.push_back("Playlist clip \"" + current.name + "\" can't be played. Skipping it.");
  failures += 1;
  const int playable = std::max<int>(1, static_cast<int>(playableItems().size()));
  if (failures < playable) {
    const std::string id = takeNextId();
    if (const Item* it = findItem(id); it && !id.empty()) loadItem(*it, playing || held, now, decks);
    return;
  }
  failures = 0;
  playing = false;
  finished = true;
  clearWait();
  decks.halt(deck);
}

void RunState::preloadNext(double now, Decks& decks) {
  if (!playing || current.id.empty()) return;
  const double len = playLength();
  if (!(len > 0)) return;
  if (len + current.trimIn - position(now) > kPreloadSeconds) return;
  const std::string id = peekNextId();
  const Item* it = id.empty() ? nullptr : findItem(id);
  if (!it || id == current.id) return;
  const size_t o = static_cast<size_t>(1 - deck);
  if (deckItemIds[o] == id) return;
  const Item next = *it;
  decks.open(static_cast<int>(o), next, next.trimIn, false);
  deckItemIds[o] = id;
  deckDurations[o] = 0;
}

// ---- transport -----------------------------------------------------------------------------------

void RunState::play(double now, Decks& decks) {
  if (current.id.empty() || finished) {
    finished = false;
    cycleDone = false;
    const std::string id = firstItemId();
    if (const Item* it = findItem(id); it && !id.empty()) loadItem(*it, true, now, decks);
    return;
  }
  if (held) {
    playing = true;
    held = false;
    advance(now, decks);
    return;
  }
  if (playing && !waiting()) return;
  playing = true;
  if (waiting()) {
    clearWait();
    advance(now, decks);
    return;
  }
  startTime = now;
  // Resumed at its end (the clip may have ended in the engine while the pause was on its way): the
  // item is over; reopening there would show nothing and count as a clip that cannot be played.
  const double len = playLength();
  if (len > 0 && len + current.trimIn - startPos < kShortestEnd) {
    itemFinished(now, decks);
    return;
  }
  resumedAt = startPos > current.trimIn ? now : -1;
  decks.open(deck, current, startPos, true);
}

void RunState::pause(double now, Decks& decks) {
  if (!playing) return;
  startPos = position(now);
  playing = false;
  decks.halt(deck);
}

void RunState::toggle(double now, Decks& decks) {
  if (playing) pause(now, decks);
  else play(now, decks);
}

void RunState::stop(double now, Decks& decks) {
  finished = false;
  cycleDone = false;
  shuffleQueue.clear();
  gotoTarget.clear();
  clearWait();
  held = false;
  const std::string id = firstItemId();
  if (const Item* it = findItem(id); it && !id.empty()) loadItem(*it, false, now, decks);
  else playing = false;
}

void RunState::restart(double now, Decks& decks) {
  finished = false;
  cycleDone = false;
  shuffleQueue.clear();
  gotoTarget.clear();
  const std::string id = firstItemId();
  if (const Item* it = findItem(id); it && !id.empty()) loadItem(*it, true, now, decks);
}

void RunState::next(double now, Decks& decks) {
  const std::string id = takeNextId();
  if (const Item* it = findItem(id); it && !id.empty()) loadItem(*it, playing || held || waiting(), now, decks);
}

void RunState::previous(double now, Decks& decks) {
  if (!current.id.empty() && position(now) - current.trimIn > kRestartAfter) {
    loadItem(current, playing, now, decks);
    return;
  }
  const std::vector<Item> p = playableItems();
  if (p.empty()) return;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i].id == current.id) {
      loadItem(p[(p.size() + i - 1) % p.size()], playing, now, decks);
      return;
    }
  }
  loadItem(p.front(), playing, now, decks);
}

void RunState::goTo(const std::string& id, bool play, double now, Decks& decks) {
  if (const Item* it = findItem(id); it && !it->path.empty()) loadItem(*it, play, now, decks);
}

void RunState::cue(const std::string& id, double now, Decks& decks) {
  if (!findItem(id)) return;
  gotoTarget = id;
  preloadNext(now, decks);
}

void RunState::seek(double seconds, double now, Decks& decks) {
  if (current.id.empty() || finished || waiting()) return;
  if (!std::isfinite(seconds)) seconds = 0;
  const double len = playLength();
  const double m = len > 0.1 ? len - 0.1 : std::max(seconds, 0.0);
  const double target = seconds > m ? m : std::max(seconds, 0.0);
  held = false;
  startTime = now;
  startPos = current.trimIn + target;
  decks.open(deck, current, startPos, playing);
}

// ---- engine reports and the tick -------------------------------------------------------------------

void RunState::setDeckDuration(int d, double seconds) {
  if ((d == 0 || d == 1) && seconds > 0) deckDurations[static_cast<size_t>(d)] = seconds;
}

void RunState::onSourceEnded(int d, const std::string& state, double now, Decks& decks) {
  if (d != deck || state == "closed" || !playing || held || waiting()) return;
  if (state == "source ended" && position(now) >= kShortestEnd) {
    itemFinished(now, decks);
    return;
  }
  // A deck reopened to resume may fail while the engine still lets go of its last run: it is opened
  // once more where it was before the item counts as one that cannot be played.
  if (resumedAt >= 0 && now - resumedAt < kResumeRetryWithin) {
    resumedAt = -1;
    logLines.push_back("Playlist clip \"" + current.name + "\" did not resume; opening it again.");
    startTime = now;
    decks.open(deck, current, startPos, true);
    return;
  }
  skipFailedItem(now, decks);
}

void RunState::tick(double now, double sod, double nowMs, Decks& decks) {
  // 1. A wait asked for since the last tick gets its deadline.
  if (waitDeadlineMs == -2) {
    double delay = waitMs;
    if (waitUntil >= 0) {
      double left = waitUntil - sod;
      if (left <= 0) left += 86400;
      delay = left * 1000;
    }
    waitDeadlineMs = nowMs + delay;
    waitUntil = -1;
    waitMs = 0;
  }
  // 2. Mark Out reached. A Mark Out that does not lie after Mark In is no end point: the item then
  // plays to the end of its media, as the clip's play length says.
  if (!current.id.empty() && playing && !waiting() && !held && current.trimOut > 0 &&
      current.trimOut > current.trimIn && position(now) >= current.trimOut)
    itemFinished(now, decks);
  // 3. The next item is prepared in the last seconds.
  preloadNext(now, decks);
  // 4. A wait that ran out.
  if (waitDeadlineMs >= 0 && nowMs >= waitDeadlineMs) {
    waitDeadlineMs = -1;
    if (playing) {
      advance(now, decks);
    } else {
      const std::string id = takeNextId();
      if (const Item* it = findItem(id); it && !id.empty()) loadItem(*it, false, now, decks);
    }
  }
  // 5. Items with a time of day whose time the clock just passed.
  const double prev = lastTickSecond;
  lastTickSecond = sod;
  if (prev < 0) return;
  if (!playing && waitDeadlineMs < 0 && !held) return;
  // The clock going back by less than half a day is a daylight-saving change or a corrected clock,
  // not midnight: nothing was passed, so nothing fires.
  const bool turnedOver = sod < prev && prev - sod > kHalfDay;
  if (sod < prev && !turnedOver) return;
  for (const Item& it : items) {
    if (!it.playable()) continue;
    const int t = parseItemTime(it.at);
    if (t < 0) continue;
    const bool passed = turnedOver ? (t > prev || t <= sod) : (prev < t && t <= sod);
    if (!passed) continue;
    const Item item = it;
    const std::string time = formatTimeOfDay(t);
    if (item.atMode == "next") {
      gotoTarget = item.id;
      logLines.push_back("Playlist: \"" + item.name + "\" is scheduled for " + time + " \u2014 it plays next.");
      preloadNext(now, decks);
    } else {
      logLines.push_back("Playlist: \"" + item.name + "\" started at its scheduled time " + time + ".");
      loadItem(item, true, now, decks);
    }
    return;
  }
}

RunState::Status RunState::status(double now, double nowMs) {
  Status s;
  if (!current.id.empty()) {
    s.id = current.id;
    s.name = current.name;
    s.length = playLength();
    s.position = std::max(position(now) - current.trimIn, 0.0);
    if (s.length > 0) s.position = std::min(s.position, s.length);
  }
  s.playing = playing && !waiting() && !held && !finished;
  s.held = held;
  s.finished = finished;
  s.waiting = waiting();
  if (s.waiting) {
    s.waitText = waitText;
    if (waitDeadlineMs >= 0) s.waitSeconds = std::max((waitDeadlineMs - nowMs) / 1000, 0.0);
  }
  const std::string n = peekNextId();
  if (const Item* it = n.empty() ? nullptr : findItem(n)) {
    s.nextId = it->id;
    s.nextName = it->name;
  }
  return s;
}

std::vector<std::string> RunState::takeLog() {
  std::vector<std::string> out = std::move(logLines);
  logLines.clear();
  return out;
}

bool RunState::takeHeldSignal() {
  const bool was = heldSignal;
  heldSignal = false;
  return was;
}

}  // namespace tavonel::playout
