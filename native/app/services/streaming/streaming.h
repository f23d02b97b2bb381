#pragma once
// Streaming as the rest of the program reaches it: destination presets and their addresses, the
// connection test, upload advice and Go Live. The stream runs, the stream arguments, failure sentences,
// relays, the RTMP writer and the fan-out stay behind it.
//
// The one header of this service that other folders include; the others are its inside.
//
//   platformPresets        the twelve presets in table order (built once, never changed)
//   findPlatformPreset     the preset of an id (exact match), else "custom"
//   destinationName        the operator's name of a destination, else its preset's name
//   formatBitrate          "999 kbps", "1 Mbps", "4.5 Mbps"
//   usesPlatformAccount    the destination gets its address from a platform account at Go Live
//   hasAccountDestinations any enabled destination of a list does
//   destinationEnabled     only a boolean false switches a destination off
//   destinationOutputUrl   the address ffmpeg writes to, by the preset's kind (or empty)
//   checkDestination       empty when usable, else a short lower-case sentence
//   neededUploadKbps       each enabled destination's picture bitrate plus 160 kbit/s of sound
//
// The secret members ("server", "key", "passphrase", "streamid", "sctvPass") are stored protected;
// every function here expects them revealed (revealDestinationSecrets).
//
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
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel {
struct AppState;
}

namespace tavonel::streaming {

struct StreamRun;

struct PlatformPreset {
  std::string id, name, colour;
  std::string kind;       // "rtmp", "srt" or "ts"
  std::string transport;  // "udp" or "rtp" for the transport-stream presets
  std::string urlTemplate;
  bool managed = false;
  std::string help;
};

const std::vector<PlatformPreset>& platformPresets();
const PlatformPreset& findPlatformPreset(const std::string& id);
// The preset of a destination's "platform" (a missing or non-text member reads as empty: "custom").
const PlatformPreset& presetOf(const nlohmann::json& destination);
std::string destinationName(const nlohmann::json& destination);
std::string formatBitrate(int kbps);
bool usesPlatformAccount(const nlohmann::json& destination);
bool hasAccountDestinations(const nlohmann::json& destinations);
bool destinationEnabled(const nlohmann::json& destination);
// The Twitch channel a typed text names: trimmed and lower-cased, a leading channel address and "#"
// taken off, cut at "/", "?" or "#"; empty unless 3 to 25 of a-z, 0-9 and "_" remain.
std::string twitchChannelFromText(const std::string& text);

std::string destinationOutputUrl(const nlohmann::json& destination);
std::string checkDestination(const nlohmann::json& destination);

// The destination editor's "Test connection": can a TCP connection to the server's host and port be
// opened? Nothing is sent and the stream key is not tried. Blocks for the name lookup and up to one
// time-out per resolved address, so it runs on a probe thread, never on the interface thread.
// A sentence for the operator; `reached` is true only when a connection was opened.
std::string testDestination(const std::string& address, int timeoutMs, bool& reached);

int neededUploadKbps(const nlohmann::json& settings);
// How many destinations are switched on.
int enabledDestinations(const nlohmann::json& settings);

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
  GoLive();
  ~GoLive();
  GoLive(const GoLive&) = delete;
  GoLive& operator=(const GoLive&) = delete;

  // What the others read of the two streams: started (perhaps not yet on air), and on air.
  bool landscapeRunning() const;
  bool portraitRunning() const;
  bool portraitLive() const;

  std::unique_ptr<StreamRun> landscape;
  std::unique_ptr<StreamRun> portrait;  // its run has the portrait mark
  std::set<std::string> started;        // ids of the destinations of the streams started last
  std::vector<std::string> pausedIds;   // switched off, joined the landscape stream as paused relays
  bool destinationsChanged = false;
  bool goingLive = false;               // a stream was started and is not live yet
};

void serveGoLiveRequest(GoLive& g, AppState& app, const nlohmann::json& settings, const GoLiveIO& io, double now);
std::vector<nlohmann::json> takeStreamEvents(GoLive& g, AppState& app, std::vector<nlohmann::json> events,
                                             double now);
void postRelayNotices(GoLive& g, AppState& app);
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
