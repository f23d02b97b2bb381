/*
 * Hooks the card output into the host: a step in the Outputs phase gathers the frame's values and
 * runs it, a request starts the card scan, and lifecycle handlers reset or stop it. The step and
 * those handlers share one ExternalOutput kept by the host and held by reference, so it must
 * outlive them.
 */
#include "app/extout/feature.h"

#include <nlohmann/json.hpp>

#include "app/extout/external_output.h"
#include "app/host/host.h"
#include "app/platform/audio/audio_io.h"
#include "app/services/sound/sound.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"

namespace tavonel::extout {

void install(host::FeatureHost& host) {
  ExternalOutput& out = host.keep<ExternalOutput>();
  host.step(host::Phase::Outputs, [&out](host::FrameView& f) {
    platform::AudioIo* io = f.host.find<platform::AudioIo>();
    const sound::OutputRoutes* sound = f.host.find<sound::OutputRoutes>();
    EngineClient& engine = f.engine;
    ExternalOutputFrame frame{f.app, f.settings.document};
    frame.now = f.t;
    frame.engineReady = engine.isReady();
    frame.handshakeDone = f.engineHandshakeDone;
    frame.fpsNum = f.format().fpsNum;
    frame.fpsDen = f.format().fpsDen;
    frame.soundBus = sound ? sound->decklinkBus : -1;
    frame.send = [&engine](const nlohmann::json& c) { engine.send(c); };
    // Without audio the two feed calls stay empty, and the step then plays the picture alone.
    if (io) {
      frame.setFeed = [io](bool on, int32_t bus) { io->setDecklinkFeed(on, bus); };
      frame.takeFeed = [io](std::vector<float>& frames) { io->takeDecklinkFeed(frames); };
    }
    runExternalOutput(out, frame);
  });
  host.request("action:extList", [](const std::string&, host::FrameView&) { platform::startOutputCardScan(); });
  // A new engine was told nothing yet: the card's size goes to it once it has answered.
  host.on(host::Lifecycle::EngineStarting, [&out](host::FrameView&) {
    if (out.feed.isOpen()) out.lastDecklinkSize = kSendAgain;
  });
  host.on(host::Lifecycle::ShutDown, [&out](host::FrameView&) { stopExternalOutput(out); });
  // Both events lead to the same stop, so stopExternalOutput has to bear being called twice on one
  // output.
  host.on(host::Lifecycle::Teardown, [&out](host::FrameView&) { stopExternalOutput(out); });
}

}  // namespace tavonel::extout
