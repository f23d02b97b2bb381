#include "app/streaming/feature.h"
#include "app/streaming/actions.h"

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/log.h"
#include "app/services/streaming/streaming.h"
#include "app/streaming/platform_logos.h"
#include "app/window/image.h"
#include "sys/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace tavonel::streaming {

namespace {

struct Streams {
  GoLive goLive;
  const std::vector<GoLiveGate>* gates = nullptr;        // the features' gates, in their install order
  const std::vector<StreamTeeOutput>* teeOutputs = nullptr;
  host::HeldRequests<StreamToggle>* toggles = nullptr;  // Go Live, or end the streams
  std::vector<std::string> startedSecrets;  // those of the last Go Live, with what the gates filled in
  nlohmann::json streamedDestinations;  // the settings' destinations as last seen, to notice a change
};

// Destinations changed, the Go Live request, the two streams' engine events, the relays' status.
void serveGoLive(Streams& s, host::FrameView& f) {
  const nlohmann::json& settings = f.settings.document;
  const nlohmann::json& destinations =
      settings.contains("destinations") ? settings["destinations"] : nlohmann::json::array();
  if (destinations != s.streamedDestinations) {
    // The destinations page leaves saving its edits to Go Live: a destination added, typed into or switched
    // off is on disk at once, not only when something else saves the settings.
    if (!s.streamedDestinations.is_null() && !f.settings.save())
      logWarn("settings could not be saved: " + f.settings.lastError);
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
              s.gates, [&engine, &s](std::vector<std::string> secrets) {
                s.startedSecrets = secrets;
                engine.setSecrets(std::move(secrets));
              }, s.teeOutputs};
  io.engineHandshakeDone = f.engineHandshakeDone;
  io.engineRestartPending = f.engineRestartPending;
  // Streams an engine restart interrupted start again before this frame's events are read.
  resumeStreamsAfterEngine(s.goLive, f.app, io, f.t);
  if (s.toggles->takeAny(f.app.requests)) serveGoLiveRequest(s.goLive, f.app, f.settings.document, io, f.t);
  f.outputEvents = takeStreamEvents(s.goLive, f.app, std::move(f.outputEvents), f.t);
  postRelayNotices(s.goLive, f.app);
}

// TAVONEL_STREAM_TEST (a test aid): "%lf,%lf", two times on the interface clock at which Go Live is
// pressed once each (a negative or missing time: none).
struct StreamTestAid {
  bool read = false;
  std::vector<double> times;  // -1 once used
};

void runStreamTestAid(StreamTestAid& aid, host::FrameView& f) {
  if (!aid.read) {
    aid.read = true;
    if (const char* text = std::getenv("TAVONEL_STREAM_TEST")) {
      double a = -1, b = -1;
      const int n = std::sscanf(text, "%lf,%lf", &a, &b);
      if (n >= 1) aid.times.push_back(a);
      if (n >= 2) aid.times.push_back(b);
    }
  }
  for (double& t : aid.times)
    if (t >= 0 && t <= f.t) {
      f.app.requests.post(StreamToggle{});
      t = -1;
    }
}

// The platform logos as textures of the window's device, by the picture's path.
struct Logos {
  PlatformLogos store;
  std::map<std::string, ImageTexture> pictures;
};

void loadLogos(Logos& logos, const std::string& folder, std::vector<void*>& still) {
  const int loaded = loadPlatformLogos(logos.store, folder, [&logos](const std::string& path) -> void* {
    ImageTexture picture;
    if (!picture.loadFile(path)) return nullptr;
    logos.pictures[path] = picture;
    return picture.id();
  });
  for (const auto& [path, picture] : logos.pictures) still.push_back(picture.id());
  const int presets = static_cast<int>(platformPresets().size());
  if (loaded == presets) logInfo("platform logos: " + std::to_string(loaded) + " loaded");
  else logWarn("platform logos: " + std::to_string(loaded) + " of " + std::to_string(presets) + " loaded from " + folder);
}

void releaseLogos(Logos& logos, std::vector<void*>& still) {
  releasePlatformLogos(logos.store, nullptr);
  for (auto& [path, picture] : logos.pictures) {
    still.erase(std::remove(still.begin(), still.end(), picture.id()), still.end());
    picture.release();
  }
  logos.pictures.clear();
}

}  // namespace

void install(host::FeatureHost& host) {
  Logos& logos = host.keep<Logos>();
  addActions(host.actions());
  const std::string brandingFolder = host.start().brandingFolder;
  std::vector<void*>& still = host.stillTextures;
  loadLogos(logos, brandingFolder, still);
  host.on(host::Lifecycle::DeviceLost, [&logos, &still](host::FrameView&) { releaseLogos(logos, still); });
  host.on(host::Lifecycle::DeviceRemade,
          [&logos, &still, brandingFolder](host::FrameView&) { loadLogos(logos, brandingFolder, still); });
  host.on(host::Lifecycle::Teardown, [&logos, &still](host::FrameView&) { releaseLogos(logos, still); });
  Streams& s = host.keep<Streams>();
  s.gates = &host.extensions<GoLiveGate>();
  s.teeOutputs = &host.extensions<StreamTeeOutput>();
  s.toggles = &host.held<StreamToggle>(host::Phase::LiveServices);
  host.provide(s.goLive);  // whether the landscape stream runs: the portrait output and the highlights' live buffer
  // With the record test aid of the recordings: its Go Live is served in the same frame.
  StreamTestAid& aid = host.keep<StreamTestAid>();
  host.step(host::Phase::Recording, [&aid](host::FrameView& f) { runStreamTestAid(aid, f); });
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
