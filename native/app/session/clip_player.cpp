/*
 * Runs the transport of media-file clips without counting frames: a position is `playFrom` plus
 * the time since `playClock`, and steps that move or stop a clip rewrite that pair and open or
 * halt the source through PlayerIO. tickClip carries out what falls due later, such as delayed
 * halts and the end of a trimmed clip, while onSourceEvent takes in what the engine reports.
 * autoPlayPause compares the sources on air with those of its previous call to start and pause
 * clips; the two functions at the end gather such sets.
 */
#include "app/session/clip_player.h"

#include "app/session/composites.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/platform/capture/input_args.h"
#include "app/platform/capture/media_probe.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/app_state.h"
#include "app/session/composites.h"
#include "app/session/engine_inputs.h"
#include "app/session/kinds.h"

namespace tavonel {

void EnginePlayerIO::open(const Input& in, const std::vector<std::string>& args) {
  if (!engine_.isReady()) return;
  if (noteSourceChange_) noteSourceChange_(in.sourceId);
  platform::ProbeResult decoder;
  // A decoder is named only for clips with alpha; for others a default probe result is passed on.
  if (in.hasAlpha) decoder.decoder = in.videoDecoder;
  SourceOpen s;
  s.id = in.sourceId;
  s.ffmpeg = ffmpeg_;
  s.input = platform::insertVideoDecoder(args, decoder);
  s.maxWidth = maxWidth_;
  s.maxHeight = maxHeight_;
  s.audio = in.hasAudio;
  s.alpha = in.hasAlpha;
  s.audioOnly = in.audioOnly;
  engine_.send(cmdSourceOpen(s));
}

void EnginePlayerIO::halt(const Input& in) {
  // Told even when the engine is not ready; only the command depends on that.
  if (noteSourceChange_) noteSourceChange_(in.sourceId);
  if (engine_.isReady()) engine_.send(cmdSourceHalt(in.sourceId));
}

bool EnginePlayerIO::hasPicture(const Input& in) {
  const std::string& key = in.activeSourceId.empty() ? in.sourceId : in.activeSourceId;
  // A sound-only clip never gets a picture; its source being open is as far as it gets.
  return engine_.thumbnail(key).fresh() || engine_.isSourceOpen(key);
}

bool isOpenFile(const Input& in) { return kindOf(in).clip && in.hasSource && !in.mediaMissing; }

// With a length of 60, a Mark Out of 40 gives 40 and one of 80 gives 60.
double clipEnd(const Input& in) {
  if (in.duration > 0 && in.trimOut > 0) return std::min(in.duration, in.trimOut);
  if (in.duration > 0) return in.duration;
  return in.trimOut > 0 ? in.trimOut : 0;
}

// Mark In 10 and an end of 40 give 30. A Mark In past the end gives 0, which callers treat like an
// unknown length.
double spanLength(const Input& in) {
  const double end = clipEnd(in);
  return end > 0 ? std::max(0.0, end - in.trimIn) : 0;
}

bool isTrimmed(const Input& in) { return in.trimIn > 0 || in.trimOut > 0; }

namespace {

// Speeds below 1 slow the clip; outside 0.05 ... 1 the position runs at the nearest of the two.
double heldSpeed(const Input& in) { return std::clamp(in.speed, 0.05, 1.0); }

// Where the clip would be with no end to stop it.
double rawPosition(const Input& in, double now) {
  // At speed 0.5, a clip started from 10 is at 12 four seconds later. A paused clip stays at
  // `playFrom`, whatever its clock says.
  return in.playing ? in.playFrom + (now - in.playClock) * heldSpeed(in) : in.playFrom;
}

// Restarts the clock at `position`, counted from Mark In, and opens the source there. `playing`
// and `haltAt` are left to the caller, since a paused clip is also opened this way to show its
// picture.
void reopenClip(Input& in, double position, double now, player::PlayerIO& io) {
  in.playFrom = std::max(0.0, position);
  in.playClock = now;
  io.open(in, platform::fileInputArgs(platform::MediaClip{in.mediaPath, in.loop, in.trimIn, in.trimOut, in.speed},
                                      in.playFrom));
}

void haltPaused(Input& in, double now, player::PlayerIO& io) {
  // Read before the clock and `playing` change, or the time played since the last start would be
  // lost: from 10, four seconds on at full speed, this holds 14.
  in.playFrom = clipPosition(in, now);
  in.playClock = now;
  in.playing = false;
  io.halt(in);
}

// Half a second of picture has to stay between the marks.
constexpr double kMarkGap = 0.5;
// How close to the end a seek may land, so the engine still has a picture to show.
constexpr double kSeekMargin = 0.05;
// A skip stops this far before the end, so a long skip forward leaves a little of the clip to
// play.
constexpr double kSkipMargin = 0.5;
// A paused clip opened at a new position shows its picture this long before it is halted.
constexpr double kShowWait = 0.6;
// A clip only a graphic showed pauses this long after it left the air.
constexpr double kGraphicPauseDelay = 0.7;

}  // namespace

// An untrimmed loop wraps: with a span of 20, a raw 47 reads as 7. A trimmed loop is held at its
// span until tickClip starts it over. With the span unknown, there is no upper bound.
double clipPosition(const Input& in, double now) {
  const double p = rawPosition(in, now);
  const double span = spanLength(in);
  if (span <= 0) return std::max(0.0, p);
  if (in.loop && !isTrimmed(in)) return std::fmod(std::max(0.0, p), span);
  return std::clamp(p, 0.0, span);
}

void playClip(Input& in, double now, player::PlayerIO& io) {
  if (!isOpenFile(in) || in.playing) return;
  // Worked out before `playing` is set, because a playing clip would count the time since its old
  // `playClock` as played.
  const double start = in.restartFromStart ? 0 : clipPosition(in, now);
  in.restartFromStart = false;
  in.haltAt = -1;
  in.playing = true;
  reopenClip(in, start, now, io);
}

void pauseClip(Input& in, double now, player::PlayerIO& io) {
  if (in.playing) haltPaused(in, now, io);
}

void togglePlay(Input& in, double now, player::PlayerIO& io) {
  if (in.playing) pauseClip(in, now, io);
  else playClip(in, now, io);
}

void seekClip(Input& in, double position, double now, player::PlayerIO& io) {
  if (!isOpenFile(in)) return;
  // NaN and infinity go to the start, so they never reach `playFrom`.
  if (!std::isfinite(position)) position = 0;
  const double span = spanLength(in);
  // With a span of 20, a seek to 25 lands at 19.95. A span shorter than the margin gives a
  // negative position, which reopenClip raises to 0.
  if (span > 0) position = std::min(position, span - kSeekMargin);
  in.restartFromStart = false;
  reopenClip(in, position, now, io);
  // An opened source runs, so a paused clip needs a later halt from tickClip; meanwhile `playFrom`
  // already holds the position sought.
  if (!in.playing) in.haltAt = now + kShowWait;
}

// Needs a known span to stop at. At 18 of 20 seconds, a skip of 10 lands at 19.5, and a skip back
// stops at 0.
void skipClip(Input& in, double seconds, double now, player::PlayerIO& io) {
  const double span = spanLength(in);
  if (!(span > 0)) return;
  seekClip(in, std::min(std::max(0.0, clipPosition(in, now) + seconds), span - kSkipMargin), now, io);
}

// Leaves the clip paused at Mark In, opened just long enough to show its first picture.
void rewindClip(Input& in, double now, player::PlayerIO& io) {
  if (!isOpenFile(in)) return;
  in.playing = false;
  in.restartFromStart = false;
  reopenClip(in, 0, now, io);
  in.haltAt = now + kShowWait;
}

void toggleLoop(Input& in, double now, player::PlayerIO& io) {
  in.loop = !in.loop;
  if (in.playing) seekClip(in, clipPosition(in, now), now, io);
}

// Marks are in seconds of the file while the play position counts from Mark In, so the code
// converts between the two. The checks that refuse a mark come before any field is written.
std::string setClipMark(Input& in, const std::string& command, double position, double now, player::PlayerIO& io) {
  if (!isOpenFile(in) || !(in.duration > 0)) return "Mark In / Out works on video files.";
  const double markIn = in.trimIn > 0 ? std::min(in.trimIn, in.duration) : 0;
  const double was = clipPosition(in, now);
  // Written this way round so that NaN also means the current position. Playing 5 seconds past a
  // Mark In of 10 gives 15.
  if (!(position >= 0)) position = was + markIn;
  const double m = std::min(position, in.duration);
  const double oldIn = in.trimIn;
  const bool wasTrimmed = isTrimmed(in);
  if (command == "in") {
    // Mark Out is the limit only when it lies between Mark In and the file's end. With Mark Out at
    // 40, Mark In at 39.5 is refused and 39.4 is accepted.
    const double limit = in.trimOut > markIn && in.trimOut < in.duration ? in.trimOut : in.duration;
    if (m >= limit - kMarkGap) return "Mark In must be before Mark Out.";
    in.trimIn = m > 0.05 ? roundToTenth(m) : 0;
  } else if (command == "out") {
    if (m <= markIn + kMarkGap) return "Mark Out must be after Mark In.";
    // A mark within 0.05 s of the file's end is stored as 0, which stands for no mark; Mark In
    // does the same at the start.
    in.trimOut = m < in.duration - 0.05 ? roundToTenth(m) : 0;
  } else {
    in.trimIn = in.trimOut = 0;
  }
  // The settings mirror the two fields, and an unset mark is removed rather than stored as 0.
  if (!in.settings.is_object()) in.settings = nlohmann::json::object();
  for (const auto& [key, value] : {std::pair<const char*, double>{"trimIn", in.trimIn}, {"trimOut", in.trimOut}}) {
    if (value > 0) in.settings[key] = value;
    else in.settings.erase(key);
  }
  // The same moment of the file stays on screen, counted from the new Mark In.
  double w = was + oldIn - in.trimIn;
  const double span = spanLength(in);
  // At 12 seconds of an untrimmed file, a new Mark In of 10 gives 2 and the clip stays where it
  // is; a Mark In of 15 gives -3, so it goes to the new start.
  const bool reset = w < 0 || (span > 0 && w >= span);
  if (reset) w = 0;
  in.playFrom = w;
  in.playClock = now;
  in.span = span;
  // Going between trimmed and untrimmed changes who ends the clip, this code or the source itself,
  // so a playing one is opened again. Otherwise it plays on undisturbed.
  if (in.playing && (reset || wasTrimmed != isTrimmed(in))) reopenClip(in, w, now, io);
  return "";
}

bool autoPlayOnTake(const Input& in) {
  return isOpenFile(in) && jsonBool(in.settings, "autoPlay", true);
}

void tickClip(Input& in, double now, player::PlayerIO& io) {
  if (!isOpenFile(in)) return;
  // A negative `haltAt` means no halt is pending. After a paused seek at 100 the halt is due at
  // 100.6, waits for a picture, and comes at 130.6 at the latest. If the clip has started playing
  // meanwhile, the pending halt is just dropped.
  if (in.haltAt >= 0 && now >= in.haltAt && (in.playing || io.hasPicture(in) || now >= in.haltAt + kHaltWaitLimit)) {
    in.haltAt = -1;
    if (!in.playing) io.halt(in);
  }
  const double span = spanLength(in);
  // Untrimmed clips loop inside ffmpeg or end in the engine; a trimmed one is ended here. The check
  // runs at the clip's own speed so a slowed clip reaches Mark Out on the picture.
  if (in.playing && isTrimmed(in) && span > 0 && rawPosition(in, now) >= span - 0.02) {
    if (in.loop) {
      reopenClip(in, 0, now, io);
    } else {
      in.playFrom = span;
      in.playClock = now;
      in.playing = false;
      // Without this the next play would begin at the end and stop again at once.
      in.restartFromStart = true;
      io.halt(in);
    }
  }
  in.span = span;
  // Taken after the end was handled, so a clip that just started over shows 0 and not its span.
  in.shownPosition = clipPosition(in, now);
}

// A length of 0 or less keeps the last known one; the span is worked out again either way.
void setSourceLength(Input& in, double seconds) {
  if (seconds > 0) in.duration = seconds;
  in.span = spanLength(in);
}

// Any other text counts as an error message, so a new harmless end reason has to be added here.
bool isSourceFailure(const std::string& reason) {
  return !reason.empty() && reason != "opened" && reason != "closed" && reason != "source ended";
}

void onSourceEvent(Input& in, const std::string& reason, double now) {
  if (reason == "source ended") {
    // The engine read the file to its end, looping or not (a loop that ffmpeg could not go round):
    // the clip rests at its end and the next play starts it over.
    if (isOpenFile(in) && in.playing) {
      const double span = spanLength(in);
      in.playing = false;
      in.restartFromStart = true;
      in.playFrom = span > 0 ? span : std::max(0.0, in.playFrom);
      in.playClock = now;
    }
    // A live source (a camera unplugged, a stream that stopped) has no end of its own to reach.
    else if (!kindOf(in).endsOnItsOwn) in.statusText = kSourceStopped;
    return;
  }
  if (isSourceFailure(reason)) {
    // No picture is to be waited for any more, so the pending halt is dropped.
    in.haltAt = -1;
    in.statusText = "Could not open: " + reason;
  }
}

// Works in two passes: the first starts clips that came on air and notes a pause time for those
// that left, the second carries out the pauses that are due. Only a change since the previous call
// counts, so a clip the operator pauses on air is not started again.
void autoPlayPause(ClipAutoState& st, std::vector<Input>& inputs, const std::set<std::string>& direct,
                   const std::set<std::string>& indirect, double now, double delay, player::PlayerIO& io) {
  std::set<std::string> onAir = direct;
  onAir.insert(indirect.begin(), indirect.end());
  for (Input& in : inputs) {
    if (!isOpenFile(in) || in.sourceId.empty()) continue;
    const std::string& id = in.sourceId;
    const bool now_on = onAir.count(id) > 0, was_on = st.onAir.count(id) > 0;
    if (!now_on) {
      if (was_on && !st.pauseAt.count(id) && in.playing && jsonBool(in.settings, "autoPause", true)) {
        // Judged by the previous call's sets, as the clip is in neither of the current ones.
        const bool graphicOnly = st.indirect.count(id) && !st.direct.count(id);
        st.pauseAt[id] = now + (graphicOnly ? kGraphicPauseDelay : std::max(0.0, delay));
      }
      continue;
    }
    // A clip back on air before its pause is due plays on without a break.
    st.pauseAt.erase(id);
    if (was_on) continue;
    // Clips already on air at the first call keep their position.
    if (!st.firstRun && jsonBool(in.settings, "autoRestart", false)) {
      in.restartFromStart = false;
      if (in.playing) {
        seekClip(in, 0, now, io);
      } else {
        // A paused clip is only set to 0 here; playClip below opens it there, which saves opening
        // it twice.
        in.playFrom = 0;
        in.playClock = now;
      }
    }
    if (jsonBool(in.settings, "autoPlay", true) && !in.playing) playClip(in, now, io);
  }
  for (auto it = st.pauseAt.begin(); it != st.pauseAt.end();) {
    if (now < it->second) {
      ++it;
      continue;
    }
    // The setting is read again because it may have changed since the pause was noted, and the
    // inputs are all searched because several may share a source id.
    if (!onAir.count(it->first))
      for (Input& in : inputs)
        if (in.sourceId == it->first && isOpenFile(in) && in.playing && jsonBool(in.settings, "autoPause", true))
          haltPaused(in, now, io);
    it = st.pauseAt.erase(it);
  }
  // Stored last: both passes need the previous sets or the local `onAir`, which is emptied by the
  // move.
  st.onAir = std::move(onAir);
  st.direct = direct;
  st.indirect = indirect;
  st.firstRun = false;
}

std::set<std::string> directSourcesOnAir(const AppState& app) {
  std::set<std::string> out;
  auto add = [&](const Input& in) {
    if (in.hasSource && !in.mediaMissing && !in.sourceId.empty()) out.insert(in.sourceId);
  };
  // A negative index or one past the list is skipped, and the set keeps a single entry if both
  // point at the same input.
  for (int32_t index : {app.programIndex, app.tbarTarget})
    if (index >= 0 && static_cast<size_t>(index) < app.inputs.size()) add(app.inputs[static_cast<size_t>(index)]);
  // Called after the direct sources are in, since it adds what Layers inputs among them show.
  collectLayerSources(app, out);
  return out;
}

std::set<std::string> graphicInputSources(const AppState& app) {
  std::set<std::string> out;
  auto add = [&](const std::string& inputId) {
    const int32_t i = inputId.empty() ? -1 : app.findInput(inputId);
    if (i < 0) return;
    const Input& in = app.inputs[static_cast<size_t>(i)];
    if (in.hasSource && !in.mediaMissing && !in.sourceId.empty()) out.insert(in.sourceId);
  };
  // Stays null when the document has no graphics list; input overlays on air are still counted
  // then.
  const nlohmann::json* graphics = nullptr;
  if (app.setup.is_object()) {
    const auto g = app.setup.find("graphics");
    if (g != app.setup.end() && g->is_array()) graphics = &*g;
  }
  for (const GfxSlotItem& slot : app.gfxSlots) {
    if (!slot.onAir) continue;
    add(slot.overlayOf);
    if (!graphics || slot.graphicId.empty()) continue;
    for (const nlohmann::json& g : *graphics) {
      if (!g.is_object() || jsonStr(g, "id") != slot.graphicId) continue;
      const auto layers = g.find("layers");
      if (layers == g.end() || !layers->is_array()) continue;
      // The items that show an input: a picture-in-picture, and the boxes of a virtual set.
      for (const nlohmann::json& item : *layers) {
        // A hidden item shows nothing, so its inputs do not count as on air.
        if (!item.is_object() || jsonBool(item, "hidden", false)) continue;
        const std::string type = jsonStr(item, "type");
        if (type == "pip") add(jsonStr(item, "inputId"));
        const auto boxes = item.find("sources");
        if (type == "vset" && boxes != item.end() && boxes->is_array())
          for (const nlohmann::json& id : *boxes)
            if (id.is_string()) add(id.get<std::string>());
      }
    }
  }
  collectLayerSources(app, out);
  return out;
}

}  // namespace tavonel
