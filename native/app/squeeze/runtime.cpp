/*
 * Moves the one squeezeback on by a frame. Wishes to start or end it come as fields of `playout`,
 * as graphics found on air and from the schedule; startSqueezeback and endSqueezeback turn them
 * into changes of rt.run. Only then are the engine and the renderer told, so several changes
 * within a frame reach each of them as one message at most. The status is filled last, from the
 * same settled run.
 */
#include "app/squeeze/runtime.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/session_doc.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel::squeeze {

using nlohmann::json;

namespace {

// The first record with this id, normalised, or JSON null when there is none. Being a copy, it
// keeps a run as it was at its start: later edits of the record show only after another start.
json copyById(const json& list, const std::string& id) {
  for (const json& e : list)
    if (e.is_object() && jsonStr(e, "id") == id) return normaliseSqueezeback(e);
  return nullptr;
}

int findGraphicsSlot(const AppState& app, const std::string& graphicId) {
  for (size_t i = 0; i < app.gfxSlots.size(); ++i)
    if (app.gfxSlots[i].graphicId == graphicId) return static_cast<int>(i);
  return -1;
}

// Does nothing when the graphic has no slot or is already off, so callers need not check.
void takeGraphicOff(AppState& app, const std::string& graphicId) {
  const int i = findGraphicsSlot(app, graphicId);
  if (i >= 0 && app.gfxSlots[static_cast<size_t>(i)].onAir) app.setGraphicOn(i, false);
}

// At least 1 ms: a run whose grow-back begins in this tick is then still there when the links are
// told, even with "animMs" 0.
double animLength(const json& sq) { return std::max(1.0, jsonNum(sq, "animMs", 700)); }

std::string fixed(double v) { return std::to_string(v); }

// What the helpers share during one tick. It holds references, `squeezes` to a local of
// tickSqueezebacks, so it must not outlive that call.
struct Tick {
  SqueezeRuntime& rt;
  AppState& app;
  playout::Playout& playout;
  const json& squeezes;
  bool onlyLive;
  double now;
};

// Only begins the grow-back; the run stays until tickSqueezebacks drops it after the animation. A
// second call changes nothing, so the moment of the first end stands.
void endSqueezeback(Tick& t) {
  if (!t.rt.run || t.rt.run->offMs != 0) return;
  t.rt.run->offMs = t.now;
  logInfo("Squeezeback \"" + jsonStr(t.rt.run->sq, "name") + "\" off.");
  if (!t.rt.run->gfxId.empty()) takeGraphicOff(t.app, t.rt.run->gfxId);
}

// `manual` lifts the live-or-recording condition and is also true for starts by a graphic. An
// advert break refuses both kinds.
void startSqueezeback(Tick& t, const std::string& id, bool manual, const std::string& graphicId) {
  json sq = copyById(t.squeezes, id);
  if (sq.is_null()) return;
  const std::string name = jsonStringOr(sq, "name", "Squeezeback");
  if (!manual && t.onlyLive && !(t.app.onAir || t.app.recording)) {
    logInfo("Squeezeback \"" + name + "\" skipped \u2014 you are not live or recording.");
    return;
  }
  if (t.playout.breakOnAir) {
    if (manual)
      postNotice(t.app.notices, "", 0, "A break is on air \u2014 the squeezeback can run after it.", "", 4);
    else
      logInfo("Squeezeback \"" + name + "\" skipped \u2014 an advert break is on air.");
    return;
  }
  std::optional<SqueezeRun>& run = t.rt.run;
  // Starting the one already on only renews its end, without squeezing again: begun at 10000 ms
  // and run again at 25000 for 30 s, it keeps start 10000 and ends at 55000.
  const bool restart = run && run->offMs == 0 && jsonStr(run->sq, "id") == id;
  // Read before `run` is replaced below, which would lose it.
  const std::string previousGraphic = run ? run->gfxId : "";
  const double duration = jsonNum(sq, "duration", 30);
  SqueezeRun next;
  next.startMs = restart ? run->startMs : t.now;
  next.endMs = graphicId.empty() ? t.now + duration * 1000 : 0;
  next.gfxId = graphicId;
  next.sq = std::move(sq);
  run = std::move(next);
  if (!graphicId.empty())
    logInfo("Squeezeback \"" + name + "\" on air from GFX (until taken off).");
  else
    logInfo("Squeezeback \"" + name + "\" on air for " + std::to_string(static_cast<long long>(std::trunc(duration))) +
            " s.");
  if (!previousGraphic.empty() && previousGraphic != graphicId) takeGraphicOff(t.app, previousGraphic);
}

}  // namespace

// A value of the wrong type counts as missing: "duration": "10" becomes 30, and a "rect" of three
// numbers the default window.
json normaliseSqueezeback(const json& record) {
  json sq = record.is_object() ? record : json::object();
  if (!sq.contains("duration") || !sq["duration"].is_number()) sq["duration"] = 30;
  if (!sq.contains("animMs") || !sq["animMs"].is_number()) sq["animMs"] = 700;
  if (!sq.contains("rect") || !sq["rect"].is_array() || sq["rect"].size() != 4)
    sq["rect"] = json::array({0.25, 0, 0.75, 0.75});
  return sq;
}

void tickSqueezebacks(SqueezeRuntime& rt, AppState& app, playout::Playout& playout, const SqueezeClock& clock,
                      const SqueezeLinks& links) {
  const json& breaks = jsonObjectMember(app.setup, "breaks");
  // A copy: a start may take a graphic off air, and nothing here may see the list change under it.
  const json squeezes = jsonArrayMember(breaks, "squeezes");
  Tick t{rt, app, playout, squeezes, jsonBool(breaks, "onlyLive", true), clock.wallMs};

  // The aid's squeezeback starts once the show is up and the graphics' pages are ready to draw its design,
  // however long a busy machine takes to get there: started before, it could end with the design unseen.
  if (rt.testAid && !rt.testFired && rt.testReady && !squeezes.empty()) {
    // Set once, so the aid starts one run; from here it takes the same path as the operator's
    // request.
    rt.testFired = true;
    playout.squeezeRequest = jsonStr(squeezes[0], "id");
  }

  if (!playout.squeezeRequest.empty()) {
    const std::string id = std::move(playout.squeezeRequest);
    // A moved-from string may still hold text, and any left here would start the squeezeback again
    // next frame.
    playout.squeezeRequest.clear();
    if (copyById(squeezes, id).is_null())
      postNotice(app.notices, "", 2, "Save this squeezeback first.", "", 4);
    else
      startSqueezeback(t, id, true, "");
  }

  // Ends are handled after the request, so a start and an end asked for in the same frame leave
  // the squeezeback growing back.
  if (playout.endSqueezeRequested) {
    playout.endSqueezeRequested = false;
    endSqueezeback(t);
  }
  if (playout.breakEndsSqueezeback) {
    playout.breakEndsSqueezeback = false;
    endSqueezeback(t);
  }

  // Graphics on air that carry a squeezeback, in ascending order of their ids.
  std::map<std::string, std::string> nowOn;
  for (const json& g : jsonArrayMember(app.setup, "graphics")) {
    if (!g.is_object()) continue;
    const std::string gid = jsonStr(g, "id");
    const int slot = findGraphicsSlot(app, gid);
    if (slot < 0 || !app.gfxSlots[static_cast<size_t>(slot)].onAir) continue;
    const std::string sqId = squeezeIdOf(g);
    if (!sqId.empty()) nowOn[gid] = sqId;
  }
  for (const auto& [gid, sqId] : nowOn) {
    // Only a graphic that was not on in the previous frame starts one. A start refused by a break
    // is therefore not tried again while the graphic stays on.
    if (rt.onAirGraphics.count(gid)) continue;
    if (copyById(squeezes, sqId).is_null()) {
      postNotice(app.notices, "", 2,
                 "The squeezeback of this graphic was deleted. Pick another in Playlists & Breaks \u2192 Squeezebacks.",
                 "", 6);
      takeGraphicOff(app, gid);
    } else {
      startSqueezeback(t, sqId, true, gid);
    }
  }
  // Comes after the starts: when one graphic replaces another in the same frame, the run already
  // belongs to the new one and is kept.
  if (rt.run && rt.run->offMs == 0 && !rt.run->gfxId.empty() && !nowOn.count(rt.run->gfxId)) endSqueezeback(t);
  rt.onAirGraphics.clear();
  for (const auto& [gid, sqId] : nowOn) rt.onAirGraphics.insert(gid);

  if (jsonBool(breaks, "armed", false))
    for (const std::string& id : playout.breakTimes.dueSqueezebacks(squeezes, clock.epochSeconds))
      startSqueezeback(t, id, false, "");

  if (rt.run) {
    const double anim = animLength(rt.run->sq);
    if (rt.run->offMs == 0 && rt.run->endMs > 0 && t.now >= rt.run->endMs) endSqueezeback(t);
    // Off at 40000 ms with 700 ms of animation, the run is dropped in the first frame at 40700 or
    // later.
    if (rt.run->offMs != 0 && t.now - rt.run->offMs >= anim) rt.run.reset();
  }

  if (links.engineRunning && links.engineRunning()) {
    std::string key;
    // Holds just what the command carries, so a renewed end time alone sends nothing.
    if (rt.run)
      key = rt.run->sq["rect"].dump() + "|" + fixed(rt.run->startMs) + "|" + fixed(rt.run->offMs) + "|" +
            fixed(animLength(rt.run->sq));
    if (key != rt.engineKey) {
      if (links.engineSend)
        links.engineSend(rt.run ? cmdSqueeze(rt.run->sq["rect"], rt.run->startMs, rt.run->offMs, animLength(rt.run->sq))
                                : cmdSqueezeEnd());
      rt.engineKey = key;
    }
  } else {
    // No real key equals "-", so when the engine is back it gets the current state again, even if
    // that is "no squeeze".
    rt.engineKey = "-";
  }

  if (links.rendererReady && links.rendererReady()) {
    std::string key;
    // The renderer draws the design, so here the whole record counts, not only its window.
    if (rt.run) key = rt.run->sq.dump() + "|" + fixed(rt.run->startMs) + "|" + fixed(rt.run->offMs);
    if (key != rt.rendererKey) {
      if (links.rendererPost)
        links.rendererPost({{"type", "squeeze-run"},
                            {"sq", rt.run ? rt.run->sq : json(nullptr)},
                            {"start", rt.run ? rt.run->startMs : 0.0},
                            {"out", rt.run ? rt.run->offMs : 0.0}});
      rt.rendererKey = key;
    }
  } else {
    rt.rendererKey = "-";
  }

  SqueezeStatus& s = rt.status;
  s = {};
  if (rt.run) {
    s.id = jsonStr(rt.run->sq, "id");
    s.name = jsonStr(rt.run->sq, "name");
    s.fromGfx = !rt.run->gfxId.empty();
    s.ending = rt.run->offMs > 0;
    // Rounded to the nearest second: 29600 ms left shows 30, 400 ms shows 0. A run started by a
    // graphic has no end and stays at 0.
    if (rt.run->endMs > 0)
      s.secondsLeft = static_cast<int>(std::max(0L, std::lround((rt.run->endMs - t.now) / 1000.0)));
  }
  // Still names the squeezeback during its grow-back, and is empty once the run is dropped.
  playout.squeezeOnAirId = s.id;
}

}  // namespace tavonel::squeeze
