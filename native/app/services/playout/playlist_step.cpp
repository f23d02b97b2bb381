// The playlist step of the frame: one player per playlist input, fed its document, Program, the
// queued commands and the engine's reports, and reporting back into the input record.
#include <cmath>
#include <cstdlib>

#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/kinds.h"
#include "app/session/session_doc.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/text.h"
#include "protocol/media_length.h"

namespace tavonel::playout {

using nlohmann::json;

namespace {

// How long a deck opened held may wait for its first picture before it is halted anyway.
constexpr double kPrerollLimit = 30;
// How long a web deck's page may take to tell its video's length.
constexpr double kWebLengthLimit = 30;

// The last playlist of the session with that id (later copies win, as the page appends them).
json playlistDocument(const AppState& app, const std::string& playlistId) {
  if (!app.setup.is_object()) return nullptr;
  auto list = app.setup.find("playlists");
  if (list == app.setup.end() || !list->is_array()) return nullptr;
  json found = nullptr;
  for (const json& pl : *list)
    if (pl.is_object() && jsonStr(pl, "id") == playlistId) found = pl;
  return found;
}

void runCommand(RunState& run, const std::string& cmd, double now, Decks& decks) {
  if (cmd == "toggle") run.toggle(now, decks);
  else if (cmd == "play") run.play(now, decks);
  else if (cmd == "pause") run.pause(now, decks);
  else if (cmd == "stop") run.stop(now, decks);
  else if (cmd == "next" || cmd == "fwd") run.next(now, decks);
  else if (cmd == "prev" || cmd == "back") run.previous(now, decks);
  else if (cmd == "restart") run.restart(now, decks);
  else if (startsWith(cmd, "goto:")) run.goTo(cmd.substr(5), true, now, decks);
  else if (startsWith(cmd, "cue:")) run.cue(cmd.substr(4), now, decks);
  else if (startsWith(cmd, "seek:")) run.seek(std::atof(cmd.c_str() + 5), now, decks);
}

}  // namespace

FrameTimes frameTimesAt(double now, double epochMs) {
  FrameTimes t;
  t.now = now;
  t.epochMs = epochMs;
  t.epochSeconds = static_cast<int64_t>(std::floor(epochMs / 1000));
  t.secondOfDay = secondOfDay(t.epochSeconds);
  return t;
}

Input* programInput(AppState& app) {
  if (app.programIndex < 0 || static_cast<size_t>(app.programIndex) >= app.inputs.size()) return nullptr;
  return &app.inputs[static_cast<size_t>(app.programIndex)];
}

json playableClips(const json& brk) {
  json out = json::array();
  if (!brk.is_object()) return out;
  auto clips = brk.find("clips");
  if (clips == brk.end() || !clips->is_array()) return out;
  for (const json& c : *clips)
    if (c.is_object() && jsonBool(c, "enabled", true) && !jsonStr(c, "path").empty()) out.push_back(c);
  return out;
}

std::string engineSourceId(const AppState& app, int index) {
  if (index < 0 || static_cast<size_t>(index) >= app.inputs.size()) return {};
  const Input& in = app.inputs[static_cast<size_t>(index)];
  if (!in.hasSource || in.mediaMissing) return {};
  return in.sourceId;
}

void sendTake(Playout& p, PlayoutFrame& f, const std::string& target, bool cut) {
  if (!f.engine.running()) return;
  const std::string kind = cut ? "cut" : transitionEngineKind(f.app.fx);
  const int64_t ms = cut ? 0 : f.app.fxMs;
  f.engine.send(cmdTake(target, kind, ms));
  p.take.pending = true;
  p.take.programSource = target;
  p.take.soundFadeMs = static_cast<double>(ms);
  // Program's sound crossfades as long as the picture does when this take changes Program's source.
  f.app.takeSoundMs = static_cast<int32_t>(ms);
}

// Durations of the decks, and the halt of a deck opened held once it shows its first picture.
void serveDecks(PlaylistPlayer& player, PlayoutFrame& f, Decks& decks, WebDecks* web) {
  for (int d = 0; d < 2; ++d) {
    const std::string& name = player.deckNames[static_cast<size_t>(d)];
    double seconds = f.engine.sourceDuration(name);
    bool webEnded = false, webFailed = false;
    if (web) {
      if (auto w = web->find(name); w != web->end()) {
        WebDeck& wd = w->second;
        if (!(seconds > 0)) seconds = wd.duration;
        webEnded = wd.ended;
        wd.ended = false;
        if (wd.duration > 0) wd.openedAt = -1;
        // A page that never tells its video's length (no network, a removed video, no renderer) would
        // hold the playlist on a black deck for good: it counts as an item that cannot be played.
        webFailed = wd.openedAt >= 0 && f.times.now >= wd.openedAt + kWebLengthLimit;
        if (webFailed) wd.openedAt = -1;
      }
    }
    if (seconds > 0) player.run.setDeckDuration(d, seconds);
    // A web view's video has no engine source to report its end: the page's report stands for it.
    if (webEnded) player.run.onSourceEnded(d, "source ended", f.times.now, decks);
    else if (webFailed) player.run.onSourceEnded(d, "error", f.times.now, decks);
    const double at = player.prerollAt[static_cast<size_t>(d)];
    if (at >= 0 && at <= f.times.now && f.engine.isSourceOpen(name) &&
        (f.engine.hasPicture(name) || f.times.now >= at + kPrerollLimit))
      decks.halt(d);
  }
}

void runPlaylistStep(Playout& p, PlayoutFrame& f) {
  AppState& app = f.app;
  const bool running = f.engine.running();
  const double now = f.times.now;

  // 1. Players of inputs that are gone, no longer playlists, or of an engine that stopped.
  for (auto it = p.players.begin(); it != p.players.end();) {
    const int i = app.findInput(it->first);
    if (i >= 0 && kindOf(app.inputs[static_cast<size_t>(i)]).playlist && running) {
      ++it;
      continue;
    }
    for (const std::string& deck : it->second.deckNames) {
      p.webDecks.erase(deck);
      if (running && !deck.empty()) f.engine.send(cmdSourceClose(deck));
    }
    it = p.players.erase(it);
  }
  if (!running) return;

  for (size_t i = 0; i < app.inputs.size(); ++i) {
    if (!kindOf(app.inputs[i]).playlist) continue;
    const std::string source = engineSourceId(app, static_cast<int>(i));
    if (source.empty()) continue;
    const std::string id = app.inputs[i].id;
    const json doc = playlistDocument(app, jsonStr(app.inputs[i].settings, "playlistId"));

    PlaylistPlayer& player = p.players[id];
    if (player.sourceId != source) {
      // The input was opened again under a new id: the decks of the old one would play on unseen.
      if (!player.sourceId.empty())
        for (const std::string& deck : player.deckNames) {
          p.webDecks.erase(deck);
          f.engine.send(cmdSourceClose(deck));
        }
      player.rename(source);
    }
    PlaylistDecks decks(f.engine, f.ffmpegPath, app.programWidth, app.programHeight, p.webDecks, player, now);
    RunState& run = player.run;

    // Edits reload the items without stopping; the very first load leaves the playlist cued.
    const std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text != player.playlistText) {
      const bool first = player.playlistText.empty();
      player.playlistText = text;
      run.load(doc);
      if (first) run.stop(now, decks);
    }

    // Play and pause only at the edges of Program, so the operator's own choice stands in between.
    const bool onProgram = app.programIndex >= 0 && static_cast<size_t>(app.programIndex) < app.inputs.size() &&
                           app.inputs[static_cast<size_t>(app.programIndex)].id == id;
    if (onProgram != player.onProgram) {
      player.onProgram = onProgram;
      if (onProgram && jsonBool(doc, "autoPlay", true) && !run.isPlaying()) run.play(now, decks);
      if (!onProgram && jsonBool(doc, "autoPause", true) && run.isPlaying()) run.pause(now, decks);
    }

    for (auto c = p.commands.begin(); c != p.commands.end();) {
      if (c->first != id) {
        ++c;
        continue;
      }
      const std::string cmd = c->second;
      c = p.commands.erase(c);
      runCommand(run, cmd, now, decks);
    }

    serveDecks(player, f, decks, &p.webDecks);
    run.tick(now, f.times.secondOfDay, f.times.epochMs, decks);
    p.changeCounts[id] = run.changeCount();
    for (const std::string& line : run.takeLog()) logInfo(line);

    // What the input shows.
    const RunState::Status st = run.status(now, f.times.epochMs);
    Input& in = app.inputs[i];
    const std::string& deck = player.deckNames[static_cast<size_t>(run.currentDeck())];
    in.activeSourceId = deck;
    in.playing = st.playing;
    in.playPosition = st.position;
    in.playLength = st.length;
    in.duration = in.trimIn = in.trimOut = 0;
    if (!st.id.empty() && doc.is_object() && doc.contains("items") && doc["items"].is_array()) {
      for (const json& item : doc["items"]) {
        if (!item.is_object() || jsonStr(item, "id") != st.id) continue;
        in.trimIn = mediaLength(jsonNum(item, "trimIn", 0));
        in.trimOut = mediaLength(jsonNum(item, "trimOut", 0));
        double d = f.engine.sourceDuration(deck);
        if (!(d > 0))
          if (auto w = p.webDecks.find(deck); w != p.webDecks.end()) d = w->second.duration;
        if (!(d > 0)) d = jsonNum(item, "duration", 0);
        in.duration = mediaLength(d);
        break;
      }
    }
    if (st.waiting) in.statusText = st.waitText;
    else if (st.held) in.statusText = "Held for a break";
    else if (st.finished) in.statusText = "Finished";
    else in.statusText = st.name;
    in.currentItemId = st.id;
    in.nextItemId = st.nextId;
    in.nextItemName = st.nextName;
  }
}

std::vector<std::string> heardWebDecks(const Playout& p) {
  std::vector<std::string> heard;
  auto add = [&](const PlaylistPlayer& player) {
    const int d = player.run.currentDeck();
    if (d != 0 && d != 1) return;
    const std::string& deck = player.deckNames[static_cast<size_t>(d)];
    if (!deck.empty() && p.webDecks.count(deck)) heard.push_back(deck);
  };
  for (const auto& [id, player] : p.players) add(player);
  if (p.activeBreak) add(p.breakPlayer);
  return heard;
}

void runSourceStateStep(Playout& p, PlayoutFrame& f, const std::vector<SourceChange>& changes) {
  AppState& app = f.app;
  for (const SourceChange& c : changes) {
    if (c.state == "opened") continue;
    for (auto& [id, player] : p.players) {
      const int d = player.deckOf(c.id);
      if (d < 0) continue;
      PlaylistDecks decks(f.engine, f.ffmpegPath, app.programWidth, app.programHeight, p.webDecks, player, f.times.now);
      player.run.onSourceEnded(d, c.state, f.times.now, decks);
      for (const std::string& line : player.run.takeLog()) logInfo(line);
    }
    if (p.activeBreak) {
      const int d = p.breakPlayer.deckOf(c.id);
      if (d < 0) continue;
      PlaylistDecks decks(f.engine, f.ffmpegPath, app.programWidth, app.programHeight, p.webDecks, p.breakPlayer,
                          f.times.now);
      p.breakPlayer.run.onSourceEnded(d, c.state, f.times.now, decks);
      for (const std::string& line : p.breakPlayer.run.takeLog()) logInfo(line);
    }
  }
}

}  // namespace tavonel::playout
