/*
 * Joins the NDI receivers and outputs to the application's host. install keeps one object for the
 * inputs and one for the outputs, points the PTZ and capture services at the receivers, and
 * registers a step that hands the outputs a freshly built frame in the Outputs phase. The
 * lifecycle handlers reset or stop the same two objects. Every closure registered here refers to
 * them by reference, so they must live as long as the host can still run those closures.
 */
#include "app/ndi/feature.h"

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/ndi/ndi_inputs.h"
#include "app/ndi/ndi_outputs.h"
#include "app/platform/audio/audio_io.h"
#include "app/platform/ndi/ndi_receiver.h"
#include "app/services/ptz/ptz.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/json_read.h"

namespace tavonel::ndi {

namespace {

// Setting and taking must name the same slot, or the outputs would drain a tap they never set.
constexpr int kNdiTap = 2;

}  // namespace

void install(host::FeatureHost& host) {
  // Where the "not installed" sentence sends the operator: a setting, empty unless the operator's
  // organisation names a page.
  platform::setNdiDownloadAddress(jsonStr(host.objects().settings.document, "ndiDownloadAddress"));
  NdiInputs& rc = host.keep<NdiInputs>();
  NdiOutputs& outs = host.keep<NdiOutputs>();

  ptz::NdiRoad& ptzRoad = host.service<ptz::NdiRoad>();
  ptzRoad.call = ndiPtzRoad(rc);

  CaptureRoutes& routes = host.service<CaptureRoutes>();
  routes.receivers = &rc;
  routes.startReceiver = [&rc](const std::string& id, const std::string& name, const std::string& url,
                               const std::string& bandwidth, bool sound) {
    rc.receivers.start(id, name, url, bandwidth, sound);
  };

  host.step(host::Phase::Outputs, [&outs](host::FrameView& f) {
    // This may be null. The tap callbacks then stay empty, and runNdiOutputs sends no sound.
    platform::AudioIo* io = f.host.find<platform::AudioIo>();
    const VideoFormat& fmt = f.format();
    EngineClient& engine = f.engine;
    NdiOutputsFrame frame{f.app, f.settings.document};
    frame.available = [](std::string* reason) { return platform::ndiSendAvailable(reason); };
    frame.engineReady = engine.isReady();
    frame.handshakeDone = f.engineHandshakeDone;
    frame.width = fmt.width;
    frame.height = fmt.height;
    frame.fpsNum = fmt.fpsNum;
    frame.fpsDen = fmt.fpsDen;
    frame.now = f.t;
    frame.send = [&engine](const nlohmann::json& c) { engine.send(c); };
    frame.readNdiFrame = [&engine](std::vector<uint8_t>& px, int32_t& w, int32_t& h) {
      return engine.readNdiFrame(px, w, h);
    };
    if (outputs::Readbacks* rb = f.host.find<outputs::Readbacks>()) {
      frame.readbacks = &rb->cache;
      frame.renderRequests = &rb->requests;
    }
    if (io) {
      frame.setTap = [io](const std::string& key) { io->setTap(key, kNdiTap); };
      frame.takeTap = [io](std::vector<float>& out) { io->takeTap(out, kNdiTap); };
    }
    runNdiOutputs(outs, frame);
  });
  // No real size equals -1 by -1, so the next ready frame sends the wanted size again, even an
  // unchanged one or 0x0.
  host.on(host::Lifecycle::EngineStarting, [&outs](host::FrameView&) { outs.lastNdiProgram = {-1, -1}; });
  host.on(host::Lifecycle::ShutDown, [&rc, &outs](host::FrameView&) {
    rc.receivers.stopAll();
    stopNdiOutputs(outs);
  });
  host.on(host::Lifecycle::Teardown, [&rc, &outs, &ptzRoad](host::FrameView&) {
    // The PTZ call goes first, because it refers to the receivers that are stopped next.
    ptzRoad.call = nullptr;
    rc.receivers.stopAll();
    stopNdiOutputs(outs);
  });
}

}  // namespace tavonel::ndi
