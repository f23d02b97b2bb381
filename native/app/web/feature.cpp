#include "app/web/feature.h"

#include <filesystem>
#include <string>

#include "app/host/host.h"
#include "app/session/app_state.h"
#include "app/services/streaming/streaming.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/log.h"
#include "app/web/bridge.h"
#include "sys/texture.h"

namespace tavonel::web {

namespace {

// The pages' commands run their rows of the action table, as the operator's buttons and keys do (a
// record toggle they ask, after this frame's recording step, waits for the next frame's).
void runRemoteCalls(const RemoteActions& remote, host::FrameView& f) {
  if (remote.calls.empty()) return;
  // The stream call toggles: what it does is read before it runs.
  const bool ending = f.app.onAir;
  for (const RemoteCall& c : remote.calls) f.host.actions().run(c.action, c.call, f);
  if (remote.has("cut") || remote.has("cutDirect")) logInfo("web remote: cut");
  if (remote.has("take")) logInfo("web remote: take");
  if (remote.has("stream")) logInfo(ending ? "web remote: End stream" : "web remote: Go Live");
}

void runWebRemote(WebRemoteBridge& webRemote, host::FrameView& f) {
  WebRemoteFrame wf;
  wf.frameTime = f.t;
  wf.engineRunning = f.engine.isReady();
  // Program and Preview from the monitor ring (or their previews cells before it exists), and each
  // input's cell of the thumbnail atlas (or its previews cell), all as the engine client holds them.
  EngineClient& engine = f.engine;
  auto cellOf = [&engine](const std::string& key) {
    const PreviewCopy* copy = engine.previewCopy(key);
    if (!copy || copy->sequence == 0 || copy->rgba.empty()) return web::PictureView{};
    return web::PictureView{copy->rgba.data(), static_cast<int32_t>(copy->width),
                                  static_cast<int32_t>(copy->height), 0, false};
  };
  auto monitorOf = [&](const HeldTexture* held, const char* cell) {
    if (held) return web::pictureOfTexture(static_cast<const sys::SharedTexture*>(held->object.get()));
    return cellOf(cell);
  };
  wf.program = monitorOf(engine.programTexture(), "@program");
  // The creator view shows the portrait output while it runs, and whether its stream is on air.
  if (engine.portraitTexture()) wf.portrait = monitorOf(engine.portraitTexture(), "@portrait");
  const streaming::GoLive* golive = f.host.find<streaming::GoLive>();
  wf.portraitLive = golive && golive->portraitLive();
  // While the source on Preview shows a held picture (it reopened, or the engine restarted, and it has
  // drawn nothing since), the remote keeps the Preview it has rather than the black a new engine draws.
  const AppState& app = f.app;
  const bool previewHeld = app.previewIndex >= 0 && static_cast<size_t>(app.previewIndex) < app.inputs.size() &&
                           engine.thumbnail(app.inputs[static_cast<size_t>(app.previewIndex)].sourceId).held;
  if (!previewHeld) wf.preview = monitorOf(engine.previewTexture(), "@preview");
  wf.inputPicture = [&engine, cellOf](const Input& in) {
    if (in.sourceId.empty()) return web::PictureView{};
    ThumbnailView v = engine.thumbnail(in.sourceId);
    if (v.atlas)
      return web::cropOfTexture(static_cast<const sys::SharedTexture*>(v.atlas->object.get()), v.left, v.top,
                                      v.right, v.bottom);
    return cellOf(in.sourceId);
  };
  wf.streamStartedAt = f.app.onAir ? f.app.onAirSince : -1;
  wf.recordStartedAt = f.app.recording ? f.t - f.app.recordingElapsed : -1;
  wf.highlightMarks = f.app.highlightCount;
  const RemoteActions remote = webRemote.tick(f.app, f.settings, wf);
  const WebRemoteStatus& status = webRemote.status();
  f.app.webRemoteRunning = status.running;
  f.app.webRemotePort = status.port;
  f.app.webRemoteListeners = status.listeners;
  if (f.app.webRemoteStatus != status.statusText) f.app.webRemoteStatus = status.statusText;
  if (f.app.webRemoteAddresses != status.urls) f.app.webRemoteAddresses = status.urls;
  for (Notice& n : webRemote.takeNotices()) postNotice(f.app.notices, std::move(n));
  runRemoteCalls(remote, f);
}

}  // namespace

void install(host::FeatureHost& host) {
  WebRemoteBridge& webRemote =
      host.keep<WebRemoteBridge>(std::filesystem::path(host.start().exeFolder) / "assets" / "remote");
  host.step(host::Phase::LiveServices, [&webRemote](host::FrameView& f) { runWebRemote(webRemote, f); });
  // After the streams and recordings have ended, so the remote shows them ending.
  host.on(host::Lifecycle::ShutDown, [&webRemote](host::FrameView&) { webRemote.shutdown(); });
}

}  // namespace tavonel::web
