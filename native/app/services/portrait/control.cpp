/*
 * Turns the Program input's framing settings into the commands the engine gets for the portrait
 * picture. Each frame goes through runPortraitControl: punch-in first, then the engine and in-use
 * checks, then tracking, zoom and the parts description. PortraitControl carries the state between
 * frames, and its lastSent text decides whether a description goes out, so clearing it forces the
 * next send. The status line, the on-air guard and the cards message stand beside this and do not
 * touch that state.
 */
#include "app/services/portrait/portrait.h"

#include <algorithm>
#include <cmath>

#include "app/session/engine_client/engine_commands.h"

namespace tavonel::portrait {

using json = nlohmann::json;

namespace {

const json& memberOrNull(const json* object, const char* key) {
  static const json none;
  if (!object || !object->is_object()) return none;
  auto it = object->find(key);
  return it == object->end() ? none : *it;
}

// The send that closes a window is not in the logged count; it becomes number 1 of the next
// window. With 21 sends from 1000 ms on and the next at 11000 ms, the log says 21 and sendCount
// ends at 1.
void countSend(PortraitControl& c, double nowMs, const std::string& text, const LogSink& log) {
  if (c.windowStartMs < 0) {
    c.windowStartMs = nowMs;
  } else if (nowMs - c.windowStartMs >= 10000) {
    if (c.sendCount > 20 && log)
      log("portrait framing sent " + std::to_string(c.sendCount) + " times in 10 s: " + text.substr(0, 300));
    c.sendCount = 0;
    c.windowStartMs = nowMs;
  }
  ++c.sendCount;
}

double punchLevel(const PortraitFrameIn& in, const PunchInSettings& s) {
  if (!(s.enabled && s.autoPunch) || !in.levels) return 0;
  const auto [l, r] = in.levels(s.source);
  const double level = std::max(double(l), double(r)) * 0.7071;
  // A level that is NaN or infinite counts as 0, so it cannot reach punchFrame.
  return std::isfinite(level) ? level : 0;
}

}  // namespace

bool guardPortraitOnAir(json& settings, bool recordingRuns, bool streamRuns) {
  if (!recordingRuns && !streamRuns) return false;
  if (!settings.is_object()) return false;
  auto it = settings.find("portrait");
  if (it == settings.end() || !it->is_object()) return false;
  auto enabled = it->find("enabled");
  // Only the JSON boolean false gets here; a missing switch or a 0 is left as it is.
  if (enabled == it->end() || *enabled != json(false)) return false;
  *enabled = true;
  return true;
}

void forgetPortraitSent(PortraitControl& c) { c.lastSent.clear(); }

std::string portraitWindowStatus(const PortraitWindowFacts& f) {
  std::string text;
  if (f.destinations.empty()) {
    text = "No destination is set to Picture: Portrait (Destinations window).";
  } else {
    text = "Portrait destinations: ";
    for (size_t i = 0; i < f.destinations.size(); ++i) text += (i ? ", " : "") + f.destinations[i];
    text += ".";
  }
  if (f.streamRuns) text += f.streamLive ? " Portrait stream on air." : " Portrait stream starting\xE2\x80\xA6";
  if (f.recordingRuns) text += f.recordingPaused ? " Portrait recording paused." : " Recording portrait.";
  if (!f.outputEnabled && !f.destinations.empty())
    text += " Those destinations are skipped while the portrait output is off.";
  return text;
}

PortraitFrameOut runPortraitControl(PortraitControl& c, const PortraitFrameIn& in, const CommandSink& send,
                                    const LogSink& log) {
  PortraitFrameOut out;
  const PortraitSettings ps = readPortraitSettings(memberOrNull(in.settings, "portrait"));
  const auto [Wd, Hd] = portraitSize(ps.size);
  out.portraitWidth = Wd;
  out.portraitHeight = Hd;

  // A start of the portrait recording or stream gets the whole description again.
  if ((in.recordingRuns && !c.wasRecording) || (in.streamRuns && !c.wasStreaming)) forgetPortraitSent(c);
  // Updated before the early returns below, so a start is seen on one frame only.
  c.wasRecording = in.recordingRuns;
  c.wasStreaming = in.streamRuns;

  // The punch-in runs whether or not the output is in use, so "Try it" shows on the next portrait frame.
  const PunchInSettings punch = readPunchInSettings(memberOrNull(in.settings, "punch"));
  if (in.punchTryRequested) startPunchIn(c.punch, punch, in.nowMs, true, log);
  if (in.punchRequested && !startPunchIn(c.punch, punch, in.nowMs, false, log)) out.punchRefused = true;
  out.punchLevel = punchLevel(in, punch);
  const double factor = punchFrame(c.punch, punch, out.punchLevel, in.nowMs, log);
  out.punchUnderWay = c.punch.startMs >= 0;

  if (!in.engineReady) {
    // Repeated on each frame without an engine, so the first ready frame in use sends both
    // commands again.
    forgetPortraitSent(c);
    c.monitorSent = false;
    return out;
  }
  out.active = ps.enabled || in.recordingRuns || in.streamRuns;
  if (!out.active) return out;

  if (!c.monitorSent) {
    send(cmdPortraitMonitor());
    c.monitorSent = true;
  }

  static const json none;
  const json& inputSettings = in.programSettings ? *in.programSettings : none;
  const double W = in.width, H = in.height;
  PortraitFraming framing = effectivePortraitFraming(ps, inputSettings);
  if (in.programSettings && isPortraitTrackingWanted(inputSettings, framing)) {
    // A tracker that followed another input starts afresh. Clearing trackedId below makes tracking
    // that resumes on the same input start afresh too.
    if (in.programId != c.trackedId) {
      c.tracker = TrackerState{};
      c.trackedId = in.programId;
    }
    out.trackedInput = in.programId;
    const std::vector<FaceBox>* faces = in.faces ? &in.faces->faces : nullptr;
    framing = updatePortraitTracking(c.tracker, inputSettings, framing, W, H, Wd, Hd, faces,
                                     in.faces ? in.faces->timeMs : 0, in.trackNowMs);
  } else {
    c.trackedId.clear();
  }
  // The zoom is applied after the tracker's update, so the tracker works from the unzoomed
  // framing.
  framing = applyPunchZoom(framing, factor, W, H, Wd, Hd);
  const json spec = buildPortraitParts(W, H, Wd, Hd, framing);
  const std::string text = spec.dump();
  if (text != c.lastSent) {
    c.lastSent = text;
    send(cmdPortraitSet(spec));
    countSend(c, in.nowMs, text, log);
  }
  return out;
}

std::optional<json> portraitCardsPost(const json& settings, bool inUse, int32_t width, int32_t height,
                                      std::string& lastKey, bool pageIsNew) {
  const json& cards = memberOrNull(settings, "portraitGfx");
  const bool shown = inUse && cards.is_object();
  // Being out of use and having a member that is not an object both give the empty key, so the
  // null message goes out once and is not repeated until cards are shown or a page is new.
  const std::string key = shown ? cards.dump() + "|" + std::to_string(width) : std::string();
  if (key == lastKey && !pageIsNew) return std::nullopt;
  lastKey = key;
  return json{{"type", "portrait-gfx"}, {"cfg", shown ? cards : json(nullptr)}, {"width", width}, {"height", height}};
}

}  // namespace tavonel::portrait
