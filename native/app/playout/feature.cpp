#include "app/playout/feature.h"
#include "app/playout/actions.h"

#include <optional>
#include <set>
#include <string>

#include "app/host/host.h"
#include "app/platform/audio/audio_io.h"
#include "app/platform/capture/camera_list.h"
#include "app/services/input_requests/input_requests.h"
#include "app/services/playout/playout.h"
#include "app/services/recording/recording.h"
#include "app/services/source_events/source_events.h"
#include "app/services/take_path/take_path.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/fonts.h"
#include "sys/clock.h"

namespace tavonel::playout {

namespace {

struct Playouts {
  explicit Playouts(host::FeatureHost& host)
      : players(host.objects().engine, host.start().ffmpegPath, host.start().format.width,
                host.start().format.height, [&host](const std::string& sourceId) {
                  // A clip player's change of source flushes what the mixer queued of it.
                  if (auto* io = host.find<platform::AudioIo>()) io->noteSourceChange(sourceId);
                }) {}
  Playout playout;
  EnginePlayerIO players;
  std::set<std::string> failureNotified;
  ClipAutoState clipAuto;
};

// The input whose engine source is `sourceId` becomes Program; the one on Program moves to Preview.
void showOnProgram(AppState& app, const std::string& sourceId) {
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    if (app.inputs[i].sourceId != sourceId) continue;
    if (app.programIndex == static_cast<int32_t>(i)) return;
    app.previewIndex = app.programIndex;
    app.programIndex = static_cast<int32_t>(i);
    return;
  }
}

}  // namespace

void install(host::FeatureHost& host) {
  Playouts& p = host.keep<Playouts>(host);
  addActions(host.actions());
  host.provide(p.playout);
  // Playlist decks that show online videos are drawn by the renderer's web views.
  host.provide<renderer::WebPlayers>(p.playout.webDecks);
  // Media clips a take starts reopen through the clip players.
  host.provide<player::PlayerIO>(p.players);

  // The playlists first; a programme schedule installed after this runs between them and the breaks.
  host.step(host::Phase::Playout, [&p](host::FrameView& f) {
    EngineClientLink link(f.engine);
    PlayoutFrame pf{f.app, link, f.ffmpeg(), frameTimesAt(f.t, f.clock.wallMs())};
    runPlaylistStep(p.playout, pf);
  });
  auto& endBreaks = host.held<EndBreak>(host::Phase::Breaks);
  host.step(host::Phase::Breaks, [&p, &endBreaks](host::FrameView& f) {
    if (f.splashDone && p.playout.splashGoneAt < 0) p.playout.splashGoneAt = f.t;
    if (endBreaks.takeAny(f.app.requests)) p.playout.endBreakAsked = true;
    EngineClientLink link(f.engine);
    PlayoutFrame pf{f.app, link, f.ffmpeg(), frameTimesAt(f.t, f.clock.wallMs())};
    runBreakStep(p.playout, pf);
    // The squeezeback feature shares what runs on Program; the chip shows it while no break does.
    const auto* squeeze = f.host.find<std::optional<SqueezeChip>>();
    runBreakChipStep(p.playout, pf, squeeze && *squeeze ? &**squeeze : nullptr);
    const auto& events = f.sourceEvents;
    runSourceStateStep(p.playout, pf, sourceChangesOf(events));
    // The same events then reach the inputs: fall-backs, clip players and the operator's notices.
    EngineClient& engine = f.engine;
    SourceEventPass pass{p.players, [] { return platform::listCameraNames(); },
                         [&engine](const std::string& id) { return engine.sourceDuration(id); }, p.failureNotified};
    applySourceEvents(f.app, events, f.t, pass);
    tickClips(f.app, f.t, p.players);
    autoPlayPause(p.clipAuto, f.app.inputs, directSourcesOnAir(f.app), graphicInputSources(f.app), f.t,
                  f.app.fxMs / 1000.0, p.players);
    if (p.playout.take.pending) {
      showOnProgram(f.app, p.playout.take.programSource);
      // The engine's take leaves the old Program on Preview, while the operator's Preview stays as it was:
      // once the move is over the switcher settings give Preview back (a break otherwise ends with its own
      // closed clip on Preview, a black picture under the Preview input's name).
      noteTimedMove(f.switcher, f.t, p.playout.take.soundFadeMs);
      // The playlist's own take told the engine already; the switcher settings need not repeat it.
      f.switcher.programSourceId = p.playout.take.programSource;
      p.playout.take.pending = false;
    }
  });
  // Per-input requests, after the takes: a playlist input's go to its runner, a replay input's cue and
  // angle to the replays.
  host.step(host::Phase::Requests, [&p](host::FrameView& f) {
    const double now = f.t;
    InputRequestMemory& memory = f.host.service<InputRequestMemory>();
    InputRequestWorld w;
    w.now = now;
    w.clips = &p.players;
    w.owned = [now](AppState& app, int32_t index, const std::string& kind, double value) {
      return recording::serveReplayRequest(app, index, kind, value, now);
    };
    w.mixTakes = &memory.mixTakes;
    w.slideShownAt = &memory.slideShownAt;
    w.copyText = [](const std::string& text) { copyToClipboard(text); };
    w.openLink = openInBrowser;
    serveInputRequests(f.app, p.playout.commands, w);
    advanceSlideShows(f.app, memory.slideShownAt, now);
  });
}

}  // namespace tavonel::playout
