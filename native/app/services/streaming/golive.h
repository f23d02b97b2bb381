#pragma once
// Go Live in the frame loop: the one request that starts (or ends) the landscape and portrait streams,
// the engine's events of those two outputs, the relays' status as "dest:<name>" notices, and the
// destinations switched on or off while live. Everything here runs on the frame thread.
//
//   serveGoLiveRequest   a Go Live asked: starts the streams, or ends the ones that run
//   takeStreamEvents     takes the events of "stream" and "pstream" out of the engine's output events and
//                        hands the others back (recordings and replay buffers read those)
//   postRelayNotices     relay status changes -> notices "dest:" + name, and each destination's state
//   showDestinationStreams  each destination chip's state in the running streams (AppState::destinationStates)
//   serveDestinationsChanged  pauses or resumes relays, tells about destinations that cannot follow, and
//                        takes away the notices of destinations switched off or removed
//   streamSecrets        every revealed secret of the destinations, for the engine client's command log
//   goLiveEngineStopped  running streams wait for the next engine (their relays reconnect when its stream
//                        comes); one being stopped has ended
//   resumeStreamsAfterEngine  those streams start again, as they were, on the engine that is back (and end
//                        when no engine is coming)
//   shutDownGoLive       ends both streams and waits for their relays (program close)
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/streaming/lifecycle.h"

namespace tavonel::streaming {

using SendCommand = std::function<void(const nlohmann::json&)>;

// Extension points of Go Live (host.extend<E>, read by the streaming feature in install order).
// A gate: work another feature does before the streams start, on the working copy of the destinations
// (secrets revealed): it may fill in addresses, or hold this Go Live back (false), asking for Go Live
// again itself once it is ready.
struct GoLiveGate {
  std::function<bool(nlohmann::json& destinations, AppState& app)> pass;
};

// An output another feature adds to the landscape stream's tee at each start (the highlights' live
// buffer): one tee entry, or "" for none.
struct StreamTeeOutput {
  std::function<std::string()> landscape;
};

struct GoLiveIO {
  bool engineReady = false;
  SendCommand send;
  std::string ffmpegPath;
  int32_t fpsNum = 30, fpsDen = 1;
  std::string adapterName;
  int64_t wallMs = 0;  // unix time now, for the upload advice
  const std::vector<GoLiveGate>* gates = nullptr;
  // Every secret of the destinations about to stream, once the gates filled them in (the log masks).
  std::function<void(std::vector<std::string>)> maskSecrets;
  const std::vector<StreamTeeOutput>* teeOutputs = nullptr;
  // The engine's supervision: the start handshake went to the engine that runs now; a restart is on its way.
  bool engineHandshakeDone = true;
  bool engineRestartPending = false;
};

struct GoLive {
  StreamRun landscape;
  StreamRun portrait{.portrait = true};
  std::set<std::string> started;         // ids of the destinations of the streams started last
  std::vector<std::string> pausedIds;    // switched off, joined the landscape stream as paused relays
  bool destinationsChanged = false;
  bool goingLive = false;                // a stream was started and is not live yet
};

// The settings' destinations with their secrets revealed (an empty array when there are none).
nlohmann::json revealedDestinations(const nlohmann::json& settings);

void serveGoLiveRequest(GoLive& g, AppState& app, const nlohmann::json& settings, const GoLiveIO& io, double now);
std::vector<nlohmann::json> takeStreamEvents(GoLive& g, AppState& app, std::vector<nlohmann::json> events,
                                             double now);
void postRelayNotices(GoLive& g, AppState& app);
// One status record of one of `run`'s relays: the destination's state, and its notice.
void noteRelayStatus(GoLive& g, AppState& app, StreamRun& run, const RelayStatus& status);
// After the chips' list is rebuilt from the settings' destinations: "connecting", "reconnecting", "live", "paused" or
// "stopped" (with the reason) for every destination of a running stream; empty for the others.
void showDestinationStreams(const GoLive& g, AppState& app, const nlohmann::json& settings);
void serveDestinationsChanged(GoLive& g, AppState& app, const nlohmann::json& settings);
std::vector<std::string> streamSecrets(const nlohmann::json& settings);
void goLiveEngineStopped(GoLive& g, AppState& app);
void resumeStreamsAfterEngine(GoLive& g, AppState& app, const GoLiveIO& io, double now);
void shutDownGoLive(GoLive& g, AppState& app, const SendCommand& send);

}  // namespace tavonel::streaming

// What Go Live asks of the streams (posted to AppState::requests).
namespace tavonel {

// Go Live, or end the streams that run.
struct StreamToggle {};

}  // namespace tavonel
