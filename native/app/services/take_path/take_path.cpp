#include "app/services/take_path/take_path.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/platform/capture/input_args.h"
#include "app/platform/capture/media_probe.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/engine_inputs.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/session_doc.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel {

namespace {

constexpr double kStingerOpenWait = 1.5;  // s: a clip that never opens is taken anyway after this
constexpr double kClipOpenWait = 1.0;

bool validIndex(const AppState& app, int32_t i) { return i >= 0 && static_cast<size_t>(i) < app.inputs.size(); }

// Preview can be taken: it names an input and is not the one on Program.
bool takeablePreview(const AppState& app) {
  return validIndex(app, app.previewIndex) && app.previewIndex != app.programIndex;
}

void send(EngineView& e, const nlohmann::json& command) {
  if (e.send) e.send(command);
}

// Steps 4-6: the stinger clip opens before its take and closes once it has played.
void startStinger(AppState& app, TakeMemory& take, EngineView& engine, double now) {
  if (!app.quickPlayRequested || app.cutRequested || app.tbarTarget >= 0 || !take.stingerSourceId.empty() ||
      !engine.ready || !takeablePreview(app) || inputSource(app, app.previewIndex).empty())
    return;
  const int32_t slot = app.currentStingerSlot();
  if (slot < 0) return;
  const StingerSlot& stinger = app.stingers[static_cast<size_t>(slot)];
  if (!pathExists(stinger.file)) {
    // The take goes ahead with the stinger's own kind, which the engine plays as its built-in wipe.
    Notice n;
    n.level = 2;
    n.title = "Stinger video not found";
    n.body = stinger.file + "\nThe built-in wipe runs instead.";
    n.seconds = 6;
    postNotice(app.notices, std::move(n));
    logWarn("stinger video not found: " + stinger.file);
    return;
  }
  take.stingerSourceId = "stinger" + std::to_string(slot + 1) + "-" + newSourceId();
  SourceOpen open;
  open.id = take.stingerSourceId;
  open.ffmpeg = engine.ffmpeg;
  open.input = stingerInputArgs(stinger.file, engine.ffmpeg);
  open.maxWidth = app.programWidth;
  open.maxHeight = app.programHeight;
  open.audio = true;
  open.alpha = true;
  send(engine, cmdSourceOpen(open));
  take.stingerPending = true;
  take.stingerOpenDeadline = now + kStingerOpenWait;
  app.quickPlayRequested = false;
}

void takeStinger(AppState& app, TakeMemory& take, SwitcherMemory& sw, EngineView& engine, double now) {
  if (!take.stingerPending) return;
  if (!engine.opened(take.stingerSourceId) && now < take.stingerOpenDeadline && engine.ready) return;
  take.stingerPending = false;
  const std::string target = takeablePreview(app) ? inputSource(app, app.previewIndex) : std::string();
  const int32_t slot = app.currentStingerSlot();
  if (!target.empty() && slot >= 0 && engine.ready) {
    const double seconds = engine.sourceDuration ? engine.sourceDuration(take.stingerSourceId) : 0;
    const int64_t ms = stingerLengthMs(seconds);
    const int64_t cutMs = std::min<int64_t>(app.stingers[static_cast<size_t>(slot)].cutMs, ms);
    send(engine, cmdStingerTake(target, take.stingerSourceId, seconds, cutMs));
    take.lastTakeMs = static_cast<double>(ms);
    noteTimedMove(sw, now, static_cast<double>(ms));
    sw.programSourceId = target;
    app.swapProgramPreview();
    take.stingerCloseAt = now + static_cast<double>(ms) / 1000.0 + 0.5;
    return;
  }
  if (engine.ready) send(engine, cmdSourceClose(take.stingerSourceId));
  take.stingerSourceId.clear();
}

void closeStinger(TakeMemory& take, EngineView& engine, double now) {
  if (take.stingerSourceId.empty() || take.stingerPending || now < take.stingerCloseAt) return;
  if (engine.ready) send(engine, cmdSourceClose(take.stingerSourceId));
  take.stingerSourceId.clear();
}

// Steps 7-8: a Preview clip that plays by itself is started first, so it is moving when it reaches
// Program; the take follows once its source reopened (1 s at most).
void startClip(AppState& app, TakeMemory& take, EngineView& engine, const ClipTransport& clips, double now) {
  if (!(app.quickPlayRequested || app.cutRequested) || app.tbarTarget >= 0 || !take.pendingClipSource.empty() ||
      !engine.ready || !takeablePreview(app) || !clips.autoPlays || !clips.play)
    return;
  Input& in = app.inputs[static_cast<size_t>(app.previewIndex)];
  if (!clips.autoPlays(in) || in.playing) return;
  clips.play(in, now);
  take.pendingClipSource = in.sourceId;
  take.pendingClipWasCut = app.cutRequested;
  take.pendingClipDeadline = now + kClipOpenWait;
  app.quickPlayRequested = false;
  app.cutRequested = false;
}

void deferredClipTake(AppState& app, TakeMemory& take, EngineView& engine, const ClipTransport& clips, double now) {
  if (take.pendingClipSource.empty() || app.quickPlayRequested || app.cutRequested) return;
  const bool stillOnPreview = validIndex(app, app.previewIndex) &&
                              app.inputs[static_cast<size_t>(app.previewIndex)].sourceId == take.pendingClipSource &&
                              app.previewIndex != app.programIndex;
  if (stillOnPreview) {
    if (!engine.opened(take.pendingClipSource) && now < take.pendingClipDeadline) return;
    (take.pendingClipWasCut ? app.cutRequested : app.quickPlayRequested) = true;
    take.pendingClipSource.clear();
    return;
  }
  // Preview moved on: the clip started for the take stops again, unless it went to Program meanwhile.
  const std::string programSource =
      validIndex(app, app.programIndex) ? app.inputs[static_cast<size_t>(app.programIndex)].sourceId : std::string();
  for (Input& in : app.inputs)
    if (in.sourceId == take.pendingClipSource && in.playing && in.sourceId != programSource && clips.pause)
      clips.pause(in, now);
  take.pendingClipSource.clear();
}

}  // namespace

bool EngineView::opened(const std::string& sourceId) const {
  return !sourceId.empty() && std::find(openedThisFrame.begin(), openedThisFrame.end(), sourceId) != openedThisFrame.end();
}

void SwitcherMemory::forget() {
  programSourceId = kUnknown;
  previewSourceId = kUnknown;
  overlaySourceIds.clear();
  overlaysKnown = false;
  previewOverlayId = kUnknown;
  moveEnds.clear();
}

void noteTimedMove(SwitcherMemory& sw, double now, double ms) {
  // With nothing on Program the target goes there at once and Preview stays as it is.
  if (sw.programSourceId.empty() || sw.programSourceId == SwitcherMemory::kUnknown) return;
  constexpr double kSettle = 1.0, kLateRead = 4.0;  // s after the move's end
  const double end = now + std::max(ms, 0.0) / 1000.0;
  sw.moveEnds = {end + kSettle, end + kLateRead};
  sw.previewAfterMove = sw.programSourceId;
}

ClipTransport mediaClipTransport(player::PlayerIO* io) {
  ClipTransport t;
  t.autoPlays = [](const Input& in) { return autoPlayOnTake(in); };
  if (io) {
    t.play = [io](Input& in, double now) { playClip(in, now, *io); };
    t.pause = [io](Input& in, double now) { pauseClip(in, now, *io); };
    return t;
  }
  t.play = [](Input& in, double now) {
    in.playing = true;
    in.restartFromStart = false;
    in.playClock = now;
    in.haltAt = -1;
  };
  t.pause = [](Input& in, double now) {
    in.playFrom = clipPosition(in, now);
    in.playing = false;
  };
  return t;
}

std::string inputSource(const AppState& app, int32_t index) {
  if (!validIndex(app, index)) return {};
  const Input& in = app.inputs[static_cast<size_t>(index)];
  if (!in.hasSource || in.mediaMissing) return {};
  return in.sourceId;
}

std::vector<std::string> stingerInputArgs(const std::string& file, const std::string& ffmpeg) {
  std::vector<std::string> args{"-re"};
  const auto media = platform::mediaSourceArgs(file);
  args.insert(args.end(), media.begin(), media.end());
  platform::ProbeResult probe;
  if (!ffmpeg.empty() && platform::probeMedia(ffmpeg, file, false, probe) && probe.hasAlpha)
    args = platform::insertVideoDecoder(std::move(args), probe);
  return args;
}

void runTbarSteps(AppState& app, TakeMemory&, SwitcherMemory& sw, EngineView& engine) {
  // 1. A drag starts a move when Preview can go to Program, and moves it; it never completes it.
  if (app.tbarMoved && engine.ready) {
    if (app.tbarTarget < 0 && app.programIndex != app.previewIndex && !inputSource(app, app.previewIndex).empty()) {
      app.tbarTarget = app.previewIndex;
      app.tbarKind = transitionEngineKind(app.fx);
    }
    if (app.tbarTarget < 0) app.tbarPosition = 0;
    else send(engine, cmdTbar(inputSource(app, app.tbarTarget), app.tbarKind, std::min(app.tbarPosition, 0.999)));
  }
  // 2. Let go near an end, the move completes or is abandoned; let go midway, it stays where it is.
  if (app.tbarReleased && app.tbarTarget >= 0) {
    const double p = app.tbarPosition;
    if (p >= 0.97 || p <= 0.03) {
      const bool completed = p >= 0.97;
      const std::string target = inputSource(app, app.tbarTarget);
      send(engine, cmdTbar(target, app.tbarKind, completed ? 1.0 : 0.0));
      app.finishTbar(completed);
      if (completed) sw.programSourceId = target;
    }
  }
}

void runTakeSteps(AppState& app, TakeMemory& take, SwitcherMemory& sw, EngineView& engine, const ClipTransport& clips,
                  double now) {
  // 3. With a graphic on Preview, TAKE and CUT switch that graphic and leave the inputs where they are.
  if (!app.previewGfx.empty() && (app.quickPlayRequested || app.cutRequested)) {
    if (app.cutRequested) app.cutGraphicId = app.previewGfx;
    const std::string id = app.previewGfx;
    for (size_t i = 0; i < app.gfxSlots.size(); ++i)
      if (app.gfxSlots[i].graphicId == id) app.setGraphicOn(static_cast<int32_t>(i), !app.gfxSlots[i].onAir);
    app.quickPlayRequested = false;
    app.cutRequested = false;
  }
  // The chosen stinger's probe runs before its take, so the take keeps the clip's transparency.
  if (const int32_t slot = app.currentStingerSlot(); slot >= 0 && !engine.ffmpeg.empty()) {
    platform::ProbeResult probe;
    platform::probeMedia(engine.ffmpeg, app.stingers[static_cast<size_t>(slot)].file, false, probe);
  }
  startStinger(app, take, engine, now);                 // 4
  takeStinger(app, take, sw, engine, now);              // 5
  closeStinger(take, engine, now);                      // 6
  startClip(app, take, engine, clips, now);             // 7
  deferredClipTake(app, take, engine, clips, now);      // 8

  const bool takeRequested = app.quickPlayRequested || app.cutRequested;
  if (takeRequested && app.tbarTarget >= 0) {
    // 9. A take during a T-bar move finishes the move: CUT at once, TAKE over the rest of its length.
    const std::string target = inputSource(app, app.tbarTarget);
    if (app.cutRequested) {
      send(engine, cmdTbar(target, app.tbarKind, 1.0));
      take.lastTakeMs = 0;
    } else {
      send(engine, cmdTake(target, app.tbarKind, app.fxMs));
      take.lastTakeMs = app.fxMs * (1.0 - app.tbarPosition);
      noteTimedMove(sw, now, take.lastTakeMs);
    }
    app.takeSoundMs = static_cast<int32_t>(take.lastTakeMs);  // Program's sound crossfades as long
    app.finishTbar(true);
    sw.programSourceId = target;
  } else if (takeRequested && takeablePreview(app)) {
    // 10. A plain take: Preview to Program with the chosen transition (CUT: none).
    const std::string to = inputSource(app, app.previewIndex);
    if (!to.empty() && engine.ready) {
      const bool cut = app.cutRequested;
      const std::string kind = cut ? "cut" : transitionEngineKind(app.fx);
      const int64_t ms = cut ? 0 : app.fxMs;
      send(engine, cmdTake(to, kind, ms));
      take.lastTakeMs = static_cast<double>(ms);
      app.takeSoundMs = static_cast<int32_t>(ms);
      if (!cut) noteTimedMove(sw, now, static_cast<double>(ms));
      sw.programSourceId = to;
    }
    app.swapProgramPreview();
  }
  // 11.
  app.quickPlayRequested = false;
  app.cutRequested = false;
  app.tbarMoved = false;
  app.tbarReleased = false;
}

}  // namespace tavonel
