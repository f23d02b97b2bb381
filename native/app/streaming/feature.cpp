#include "app/streaming/feature.h"

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/streaming/golive.h"
#include "sys/clock.h"

namespace tavonel::streaming {

namespace {

struct Streams {
  GoLive goLive;
  GoLiveGates gates;
  std::vector<std::string> startedSecrets;  // those of the last Go Live, with what the gates filled in
  nlohmann::json streamedDestinations;  // the settings' destinations as last seen, to notice a change
};

// Destinations changed, the Go Live request, the two streams' engine events, the relays' status.
void serveGoLive(Streams& s, host::FrameView& f) {
  const nlohmann::json& settings = f.settings.document;
  const nlohmann::json& destinations =
      settings.contains("destinations") ? settings["destinations"] : nlohmann::json::array();
  if (destinations != s.streamedDestinations) {
    s.streamedDestinations = destinations;
    s.goLive.destinationsChanged = true;
    std::vector<std::string> secrets = streamSecrets(settings);
    secrets.insert(secrets.end(), s.startedSecrets.begin(), s.startedSecrets.end());
    f.engine.setSecrets(std::move(secrets));
  }
  serveDestinationsChanged(s.goLive, f.app, f.settings.document);
  EngineClient& engine = f.engine;
  GoLiveIO io{engine.isReady(), [&engine](const nlohmann::json& c) { engine.send(c); }, f.ffmpeg(),
              f.format().fpsNum, f.format().fpsDen, engine.adapter(), static_cast<int64_t>(f.clock.wallMs()),
              &s.gates, [&engine, &s](std::vector<std::string> secrets) {
                s.startedSecrets = secrets;
                engine.setSecrets(std::move(secrets));
              }};
  serveGoLiveRequest(s.goLive, f.app, f.settings.document, io, f.t);
  f.outputEvents = takeStreamEvents(s.goLive, f.app, std::move(f.outputEvents), f.t);
  postRelayNotices(s.goLive, f.app);
}

}  // namespace

void install(host::FeatureHost& host) {
  Streams& s = host.keep<Streams>();
  host.share(s.gates);
  host.step(host::Phase::LiveServices, [&s](host::FrameView& f) { serveGoLive(s, f); });
  // After the window's edge requests, which rebuild the destination chips from the settings.
  host.step(host::Phase::Requests, [&s](host::FrameView& f) {
    showDestinationStreams(s.goLive, f.app, f.settings.document);
  });
  host.on(host::Lifecycle::EngineStopped, [&s](host::FrameView& f) { goLiveEngineStopped(s.goLive, f.app); });
  host.on(host::Lifecycle::Closing, [&s](host::FrameView& f) {
    EngineClient& engine = f.engine;
    shutDownGoLive(s.goLive, f.app, [&engine](const nlohmann::json& c) { engine.send(c); });
  });
}

}  // namespace tavonel::streaming
