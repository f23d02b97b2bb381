// Advert breaks: running, starting, finishing and returning from a break, the queue behind the break
// on air, soft starts that wait for the playing clip, breaks between playlist items, and the break
// step of the frame.
#include <cstdlib>
#include <utility>

#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel::playout {

using nlohmann::json;

namespace {

// Counted per break id in skipNoticeTimes; skips inside the interval are only logged.
constexpr int64_t kSkipNoticeEvery = 600;  // seconds between two "skipped" notices of one break

void notify(AppState& app, int32_t level, float seconds, std::string title) {
  postNotice(app.notices, Notice{"", level, std::move(title), "", seconds, -1, ""});
}

// The session's "breaks" block; one that is not an object becomes an empty one.
json breaksBlock(AppState& app) {
  // The repair is made in the session itself, and a missing "breaks" key is created too. The
  // caller gets a copy, so changing the result does not change the session.
  if (!app.setup.is_object()) return json::object();
  json& b = app.setup["breaks"];
  if (!b.is_object()) b = json::object();
  return b;
}

json breakList(const json& block) {
  auto list = block.find("list");
  return list != block.end() && list->is_array() ? *list : json::array();
}

bool isPlaylistInput(const Input* in) { return in && kindOf(*in).playlist; }

// Points into p.players, so it is good only while that entry exists. Null when the input has no
// player, which callers must check.
PlaylistPlayer* playerOf(Playout& p, const std::string& inputId) {
  auto it = p.players.find(inputId);
  return it == p.players.end() ? nullptr : &it->second;
}

// Built anew for each use because it carries this frame's time, from which the decks stamp web
// openings and preroll ends.
PlaylistDecks breakDecks(Playout& p, PlayoutFrame& f) {
  return PlaylistDecks(f.engine, f.ffmpegPath, f.app.programWidth, f.app.programHeight, p.webDecks, p.breakPlayer,
                       f.times.now);
}

// heldState is "held" or "play" when the break stopped a running playlist, and empty when the
// playlist was not playing, which then stays as it was. It reads activeBreak, so it must run
// before finishBreak.
void resumeHeldPlaylist(Playout& p) {
  if (p.activeBreak && !p.activeBreak->heldState.empty())
    p.commands.emplace_back(p.activeBreak->heldInput, "play");
}

// Anything but an explicit "cut" counts as the effect transition, a missing value included.
bool transitionIsCut(const json& brk) { return jsonStringOr(brk, "transition", "fx") == "cut"; }

// Arms a break after the Program playlist's current item when its document asks for one.
void armBetweenBreak(Playout& p, PlayoutFrame& f, const json& list) {
  AppState& app = f.app;
  Input* prog = programInput(app);
  // Only one break can wait at a time, and the item has to be really playing on Program for its
  // end to mean anything.
  if (p.activeBreak || p.pendingBreak.is_object() || !isPlaylistInput(prog) || !prog->playing) return;
  PlaylistPlayer* player = playerOf(p, prog->id);
  if (!player) return;
  const RunState::Status st = player->run.status(f.times.now, f.times.epochMs);
  // The change count tells two plays of the same item apart. With input "a" at its seventh change
  // the key is "a|7", and that play is examined once.
  const std::string key = prog->id + "|" + std::to_string(player->run.changeCount());
  if (st.id.empty() || st.held || st.waiting || key == p.betweenKey) return;
  if (!app.setup.is_object() || !app.setup.contains("playlists") || !app.setup["playlists"].is_array()) return;
  const json& playlists = app.setup["playlists"];

  std::string between;
  const std::string playlistId = jsonStr(prog->settings, "playlistId");
  for (const json& pl : playlists) {
    if (!pl.is_object() || jsonStr(pl, "id") != playlistId) continue;
    // The playlist's own "between" is the default. An item whose "after" is "break" replaces it
    // with its breakId, and an empty breakId then means no break after that item.
    between = jsonStr(pl, "between");
    if (auto items = pl.find("items"); items != pl.end() && items->is_array())
      for (const json& item : *items)
        if (item.is_object() && jsonStr(item, "id") == st.id && jsonStr(item, "after") == "break")
          between = jsonStr(item, "breakId");
  }
  // Stored before the outcome is known, so an item with nothing to play after it is not searched
  // for again every frame.
  p.betweenKey = key;
  if (between.empty()) return;

  // Leaves the wait in pendingBreak and asks the playlist to stop at the end of its item. The
  // "between" flag sends the wait to resolveBetweenBreak rather than resolveSoftStart.
  auto arm = [&](json brk, const std::string& logLine) {
    p.pendingBreak = {{"between", true}, {"br", std::move(brk)}, {"input", prog->id}, {"since", f.times.now}};
    player->run.setStopRequest(true);
    logInfo(logLine);
  };
  // The prefix is nine characters long, so "playlist:abc" names the playlist "abc", which lends
  // one clip as filler.
  if (between.rfind("playlist:", 0) == 0) {
    const std::string fillerId = between.substr(9);
    for (const json& pl : playlists) {
      if (!pl.is_object() || jsonStr(pl, "id") != fillerId || !pl.contains("items") || !pl["items"].is_array()) continue;
      std::vector<json> clips;
      for (const json& item : pl["items"])
        if (item.is_object() && jsonBool(item, "enabled", true) && !jsonStr(item, "path").empty()) clips.push_back(item);
      if (clips.empty()) return;
      // The turn is kept per filler playlist and grows with each use, so the clips rotate: with
      // three clips, turn 4 picks index 1. The remainder is taken on each use, so a list that has
      // shrunk still gives a valid index.
      int64_t& turn = p.betweenTurns[fillerId];
      json clip = clips[static_cast<size_t>(turn % static_cast<int64_t>(clips.size()))];
      turn += 1;
      // Changes the copy only; the item in the session keeps its own "after".
      clip["after"] = "next";
      const std::string name = jsonStringOr(pl, "name", "Playlist");
      const std::string clipName = jsonStringOr(clip, "name", "A video");
      // A break document is made up around the single clip, so the rest of the break code handles
      // it like one from the list.
      arm({{"clips", json::array({clip})}, {"enabled", true}, {"id", between}, {"kind", "playlist"},
           {"name", name}, {"transition", "fx"}},
          "\"" + clipName + "\" from playlist \"" + name + "\" plays when \"" + prog->statusText + "\" ends.");
      return;
    }
    return;
  }
  // A disabled break or one without playable clips is passed over, and the playlist runs on with
  // no stop request.
  for (const json& b : list) {
    if (!b.is_object() || jsonStr(b, "id") != between || !jsonBool(b, "enabled", true) || playableClips(b).empty())
      continue;
    arm(b, "\"" + jsonStr(b, "name") + "\" plays when \"" + prog->statusText + "\" ends.");
  }
}

// A between-item wait starts its break when the item ended, or is dropped when the playlist left.
void resolveBetweenBreak(Playout& p, PlayoutFrame& f) {
  if (!p.pendingBreak.is_object() || !jsonBool(p.pendingBreak, "between", false)) return;
  const std::string input = jsonStr(p.pendingBreak, "input");
  PlaylistPlayer* player = playerOf(p, input);
  // The held signal means the playlist has stopped at the end of its item. Passing the input on as
  // heldInput makes startBreak record it as held, so it is told to play again after the break.
  if (player && player->run.takeHeldSignal()) {
    // Copied out, because clearing pendingBreak on the next line would destroy the document being
    // started.
    const json br = p.pendingBreak["br"];
    p.pendingBreak = nullptr;
    startBreak(p, f, br, input, "");
    return;
  }
  const Input* prog = programInput(f.app);
  if (!prog || prog->id != input || !prog->playing) {
    // The stop request is withdrawn, or the playlist would still halt after its item with no break
    // to follow. Clearing the key lets the same item arm again if the playlist comes back to
    // Program.
    if (player) player->run.setStopRequest(false);
    p.pendingBreak = nullptr;
    p.betweenKey.clear();
  }
}

// A soft start waits for the clip on Program to end, for Program to change, or for "maxWait".
void resolveSoftStart(Playout& p, PlayoutFrame& f) {
  if (!p.pendingBreak.is_object() || jsonBool(p.pendingBreak, "between", false)) return;
  const std::string input = jsonStr(p.pendingBreak, "input");
  const json br = p.pendingBreak.contains("br") ? p.pendingBreak["br"] : json::object();
  // "maxWait" is in minutes: the default 3 gives 180 seconds, and a negative value counts as zero.
  const double wait = std::max(0.0, jsonNum(br, "maxWait", 3)) * 60;
  PlaylistPlayer* player = playerOf(p, input);
  const bool held = player && player->run.takeHeldSignal();
  const Input* prog = programInput(f.app);
  const bool over = !prog || prog->id != input || !prog->playing ||
                    f.times.now - jsonNum(p.pendingBreak, "since", f.times.now) > wait;
  if (!held && !over) return;
  // The clip has not ended here, so the stop request is taken back. startBreak then gets no
  // heldInput and looks at whatever is on Program now, pausing it if it is a playing playlist.
  if (!held && player) player->run.setStopRequest(false);
  p.pendingBreak = nullptr;
  startBreak(p, f, br, held ? input : "", "");
}

}  // namespace

// Decides what happens to a break that is asked for: it is refused, queued, left waiting for the
// playing clip, or started at once. A manual request skips the live rule and the soft start, but
// still queues behind another break.
void runBreak(Playout& p, PlayoutFrame& f, const json& brk, bool manual) {
  AppState& app = f.app;
  const std::string name = jsonStringOr(brk, "name", "Break");
  const std::string id = jsonStr(brk, "id");
  if (playableClips(brk).empty()) {
    if (manual) notify(app, 2, 4, "\"" + name + "\" has no clips yet.");
    return;
  }
  const bool onlyLive = jsonBool(breaksBlock(app), "onlyLive", true);
  if (!manual && onlyLive && !app.onAir && !app.recording) {
    const int64_t t = f.times.epochSeconds;
    auto last = p.skipNoticeTimes.find(id);
    // A break without an entry counts from zero, so its first skip shows a notice. After a notice
    // at 1000, a skip at 1300 is only logged and one at 1600 shows a notice again.
    if (t - (last == p.skipNoticeTimes.end() ? 0 : last->second) < kSkipNoticeEvery) {
      logInfo("Break \"" + name + "\" skipped \u2014 you are not live or recording.");
    } else {
      p.skipNoticeTimes[id] = t;
      notify(app, 2, 6, "Break \"" + name + "\" skipped: you are not live or recording.");
    }
    return;
  }
  if (p.activeBreak || p.pendingBreak.is_object()) {
    // A break already on air, waiting or queued is not queued a second time.
    bool duplicate = p.activeBreak && jsonStr(p.activeBreak->brk, "id") == id;
    if (p.pendingBreak.is_object() && p.pendingBreak.contains("br") && jsonStr(p.pendingBreak["br"], "id") == id)
      duplicate = true;
    for (const json& q : p.breakQueue)
      if (jsonStr(q, "id") == id) duplicate = true;
    if (duplicate) return;
    p.breakQueue.push_back(brk);
    logInfo("Break \"" + name + "\" queued after the current one.");
    return;
  }
  Input* prog = programInput(app);
  // Soft start needs a playing playlist on Program, since only that can be asked to stop after its
  // clip. Otherwise the break starts at once.
  if (!manual && jsonBool(brk, "soft", false) && isPlaylistInput(prog) && prog->playing) {
    if (PlaylistPlayer* player = playerOf(p, prog->id)) {
      p.pendingBreak = {{"br", brk}, {"input", prog->id}, {"since", f.times.now}};
      player->run.setStopRequest(true);
      notify(app, 0, 5, "Break \"" + name + "\" starts when \"" + prog->statusText + "\" ends.");
      return;
    }
  }
  startBreak(p, f, brk, "", "");
}

// Puts a break on air: it notes what to restore, pauses the Program playlist, takes graphics off,
// loads the clips and sends the take. heldInput names a playlist already stopped at the end of an
// item. returnTo names an input to go to afterwards; empty means back to the present one. Nothing
// changes when there are no playable clips or the engine is not running.
void startBreak(Playout& p, PlayoutFrame& f, const json& brk, const std::string& heldInput, const std::string& returnTo) {
  AppState& app = f.app;
  const json clips = playableClips(brk);
  if (clips.empty() || !f.engine.running()) return;

  ActiveBreak ab;
  ab.brk = brk;
  ab.startedAt = f.times.now;
  Input* t = programInput(app);
  // Program's index stays put during the break, so runBreakStep can compare against this id to
  // notice a take by the operator.
  ab.programAtStart = t ? t->id : "";
  ab.returnTo = !returnTo.empty() ? returnTo : ab.programAtStart;
  if (isPlaylistInput(t)) {
    if (!returnTo.empty()) {
      // With an explicit return target no hold is recorded, so this playlist is not resumed. The
      // target itself is not paused.
      if (t->playing && t->id != returnTo) p.commands.emplace_back(t->id, "pause");
    } else {
      ab.heldInput = t->id;
      // "held" is already stopped and needs no pause, "play" is paused here, and empty marks a
      // playlist that was not playing.
      ab.heldState = !heldInput.empty() ? "held" : t->playing ? "play" : "";
      if (ab.heldState == "play") p.commands.emplace_back(t->id, "pause");
    }
  }
  // When graphics are already held by an earlier break, the slots to restore come from
  // carriedGraphics below instead.
  if (!app.graphicsHeld) {
    for (size_t i = 0; i < app.gfxSlots.size(); ++i) {
      if (!app.gfxSlots[i].onAir) continue;
      ab.graphicsOff.push_back(static_cast<int32_t>(i));
      app.setGraphicOn(static_cast<int32_t>(i), false);
    }
  }
  // Slots taken off by the break before this one in the queue join this break's list, so they
  // return after the last break rather than between two.
  ab.graphicsOff.insert(ab.graphicsOff.end(), p.carriedGraphics.begin(), p.carriedGraphics.end());
  p.carriedGraphics.clear();
  app.graphicsHeld = true;

  // A fresh run state, so no position or held signal of an earlier break leaks in.
  p.breakPlayer.run = RunState{};
  PlaylistDecks decks = breakDecks(p, f);
  p.breakPlayer.run.load({{"items", clips},
                          {"order", jsonBool(brk, "shuffle", false) ? "shuffle" : "sequence"},
                          {"repeat", "off"}});
  p.breakPlayer.run.restart(f.times.now, decks);

  p.activeBreak = std::move(ab);
  p.breakTimes.lastRun.erase(jsonStr(brk, "id"));
  p.dueTimesDirty = p.breakOnAir = p.breakEndsSqueezeback = true;
  const size_t n = clips.size();
  logInfo("Break \"" + jsonStr(brk, "name") + "\" on air (" + std::to_string(n) + " clip" + (n == 1 ? "" : "s") + ").");
  sendTake(p, f, "brk", transitionIsCut(brk));
}

// Clears up after a break and hands over to the next in the queue. It sends no take and resumes no
// playlist; callers that want that do it first, because activeBreak is gone afterwards.
void finishBreak(Playout& p, PlayoutFrame& f, bool endedEarly) {
  AppState& app = f.app;
  if (p.activeBreak) p.breakTimes.lastRun[jsonStr(p.activeBreak->brk, "id")] = f.times.epochSeconds;
  p.dueTimesDirty = true;
  // Both decks are closed, and web decks dropped, whichever one was playing.
  for (const std::string& deck : p.breakPlayer.deckNames) {
    p.webDecks.erase(deck);
    if (f.engine.running() && !deck.empty()) f.engine.send(cmdSourceClose(deck));
  }
  p.breakPlayer.run = RunState{};
  p.breakPlayer.prerollAt = {-1, -1};
  std::vector<int32_t> graphics = p.activeBreak ? p.activeBreak->graphicsOff : std::vector<int32_t>{};
  // With another break queued the graphics stay off, and the list is carried to the next
  // startBreak.
  if (p.breakQueue.empty()) app.restoreGraphicsAfterBreak(graphics);
  else p.carriedGraphics = std::move(graphics);
  const std::string name = p.activeBreak ? jsonStr(p.activeBreak->brk, "name") : "";
  logInfo("Break \"" + name + "\" " + (endedEarly ? "ended early by the operator." : "finished."));
  p.activeBreak.reset();
  p.breakOnAir = false;
  p.breakDeck.clear();
  if (!p.breakQueue.empty()) {
    // Only the id is handed on, and the next break step looks it up in the session's list. It
    // therefore runs with its current settings, as a manual request, free of the live rule.
    app.breakRequest = jsonStr(p.breakQueue.front(), "id");
    p.breakQueue.erase(p.breakQueue.begin());
  }
}

void returnFromBreak(Playout& p, PlayoutFrame& f, bool cut) {
  AppState& app = f.app;
  const int i = app.findInput(p.activeBreak ? p.activeBreak->returnTo : "");
  // The input may have been removed during the break, or there was none. Program's present source
  // is then taken.
  if (i < 0) {
    sendTake(p, f, engineSourceId(app, app.programIndex), cut);
    return;
  }
  if (i != app.programIndex) {
    // Returning to the input on preview swaps the two: with Program 2 and preview 5, a return to 5
    // leaves 2 on preview. Preview must be set first, while programIndex still has the old value.
    if (i == app.previewIndex) app.previewIndex = app.programIndex;
    app.programIndex = i;
  }
  sendTake(p, f, engineSourceId(app, i), cut);
}

// Runs once a frame, in a fixed order: requests, cancelling, waits, the break on air, and last the
// schedule. A break started by a request or a wait is therefore already ticked in the same step.
void runBreakStep(Playout& p, PlayoutFrame& f) {
  AppState& app = f.app;
  // Gives the player its source id and the deck names "brk~0" and "brk~1" before anything is
  // opened.
  if (p.breakPlayer.sourceId.empty()) p.breakPlayer.rename("brk");
  const json block = breaksBlock(app);
  const json list = breakList(block);
  const bool armed = jsonBool(block, "armed", false);

  // Graphics a break took off come back when no break runs, waits or is asked for any more.
  if (app.graphicsHeld && !p.activeBreak && !p.pendingBreak.is_object() && p.breakQueue.empty() &&
      app.breakRequest.empty() && p.identRequest.breakId.empty()) {
    app.restoreGraphicsAfterBreak(p.carriedGraphics);
    p.carriedGraphics.clear();
  }

  // When TAVONEL_BREAK_TEST is set, asks for the first break in the list once, more than ten
  // seconds after the splash has gone.
  if (!p.breakTestDone && p.splashGoneAt >= 0 && f.times.now > p.splashGoneAt + 10 && std::getenv("TAVONEL_BREAK_TEST") &&
      !list.empty()) {
    p.breakTestDone = true;
    app.breakRequest = jsonStr(list[0], "id");
  }

  if (!app.breakRequest.empty()) {
    // Emptied as it is read, so a request counts once, and an id that is not in the list is
    // dropped. Requests are served even while breaks are not armed.
    const std::string id = std::exchange(app.breakRequest, {});
    for (const json& b : list) {
      if (jsonStr(b, "id") != id) continue;
      if (p.activeBreak && jsonStr(p.activeBreak->brk, "id") == id) continue;
      runBreak(p, f, b, true);
    }
  }

  // Starts directly, without the live rule, the queue or a soft start, and brings its own return
  // target. It is dropped when a break is on air.
  if (!p.identRequest.breakId.empty()) {
    const std::string id = std::exchange(p.identRequest.breakId, {});
    const std::string returnTo = std::exchange(p.identRequest.returnTo, {});
    for (const json& b : list)
      if (jsonStr(b, "id") == id && !p.activeBreak) startBreak(p, f, b, "", returnTo);
  }

  // One ask does one thing: a waiting break is cancelled before one on air is ended. An ask with
  // neither is used up here.
  if (std::exchange(p.endBreakAsked, false)) {
    if (p.pendingBreak.is_object()) {
      if (PlaylistPlayer* player = playerOf(p, jsonStr(p.pendingBreak, "input"))) player->run.setStopRequest(false);
      const json br = p.pendingBreak.contains("br") ? p.pendingBreak["br"] : json::object();
      logInfo("Break \"" + jsonStr(br, "name") + "\" cancelled.");
      p.pendingBreak = nullptr;
    } else if (p.activeBreak) {
      // The order matters: resuming and returning both read activeBreak, which finishBreak resets.
      resumeHeldPlaylist(p);
      returnFromBreak(p, f, transitionIsCut(p.activeBreak->brk));
      finishBreak(p, f, false);
    }
  }

  armBetweenBreak(p, f, list);
  resolveBetweenBreak(p, f);
  resolveSoftStart(p, f);

  if (p.activeBreak) {
    PlaylistDecks decks = breakDecks(p, f);
    serveDecks(p.breakPlayer, f, decks, &p.webDecks);
    RunState& run = p.breakPlayer.run;
    run.tick(f.times.now, f.times.secondOfDay, f.times.epochMs, decks);
    for (const std::string& line : run.takeLog()) logInfo(line);
    // Read after the tick, because the tick can move on to the other deck.
    p.breakDeck = p.breakPlayer.deckNames[static_cast<size_t>(run.currentDeck())];
    // Program still shows what it showed when the break began (nothing, too): the break runs to
    // its end and returns. The operator took something else: the break ends where it is.
    const Input* prog = programInput(app);
    if ((prog ? prog->id : std::string()) == p.activeBreak->programAtStart) {
      if (run.status(f.times.now, f.times.epochMs).finished) {
        resumeHeldPlaylist(p);
        returnFromBreak(p, f, transitionIsCut(p.activeBreak->brk));
        finishBreak(p, f, false);
      }
    } else {
      // No take is sent and no playlist resumed, so the operator's choice stays on Program.
      finishBreak(p, f, true);
    }
  }

  if (armed) {
    // Timed breaks go through runBreak as not manual, so the live rule and soft starts apply to
    // them.
    for (const std::string& id : p.breakTimes.dueBreaks(list, f.times.epochSeconds))
      for (const json& b : list)
        if (jsonStr(b, "id") == id) runBreak(p, f, b, false);
  } else {
    p.breakTimes.reset();
  }
}

}  // namespace tavonel::playout
