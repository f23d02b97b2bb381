/*
 * Runs up to two streams at once, landscape and portrait, each described by a StreamRun in GoLive.
 * A Go Live request sorts the destinations between them, starts their relays, builds the encoder
 * arguments and sends the engine a start command; the next request asks for the stop. From then on
 * engine events and relay reports drive the runs: they set the live flags and destination states
 * that the operator's notices and the destination chips are made from. When the engine goes away a
 * run stays marked as running and waits, and its saved start command is sent again once the engine
 * is back.
 */
#include "app/services/streaming/golive.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "app/models/portrait/picture.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/shell/secret.h"
#include "app/shell/text.h"
#include "app/services/streaming/addresses.h"
#include "app/services/streaming/bandwidth.h"
#include "app/services/streaming/failures.h"
#include "app/services/streaming/presets.h"
#include "app/services/streaming/stream_args.h"

namespace tavonel::streaming {

using json = nlohmann::json;

namespace {

std::string joined(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
  return out;
}

bool portraitOutputOn(const json& settings) { return recording::portraitConfigFromSettings(settings).enabled; }

using portrait::isPortraitDestination;

StreamRuns runsOf(GoLive& g, AppState& app) { return StreamRuns{app, *g.landscape, *g.portrait, g.goingLive}; }

// Used for a first start; the command is also kept in the run, because resumeStreamsAfterEngine
// sends that same command again instead of building a new one. The size matters for the portrait
// stream alone, so the landscape caller passes an empty pair.
void sendStart(const GoLiveIO& io, StreamRun& run, const recording::EncodeArgs& enc,
               std::pair<int32_t, int32_t> size) {
  OutputStart o;
  o.id = run.id();
  o.ffmpeg = io.ffmpegPath;
  o.fpsNum = io.fpsNum;
  o.fpsDen = io.fpsDen;
  o.encode = enc.encode;
  o.output = enc.output;
  o.source = run.portrait ? "@portrait" : "@program";
  o.outPixFmt = enc.pixelFormat;
  o.gpu = true;
  o.videoDelayMs = 0;
  o.d3d11Encode = true;
  if (run.portrait) {
    o.width = size.first;
    o.height = size.second;
  }
  run.startCommand = cmdStart(o);
  io.send(run.startCommand);
}

const char* label(const StreamRun& run) { return run.portrait ? "portrait stream" : "stream"; }

// A relayed destination is not live until its relay says so.
void noteRelayed(StreamRun& run, const json& destinations) {
  // StreamFanout::start writes "relayUrl" into the records it relays, so this has to run after the
  // relays were started. Paused copies in the list get an entry too, although they are missing
  // from destinationNames; that entry is what lets showDestinationStreams find them.
  for (const json& d : destinations)
    if (d.is_object() && d.contains("relayUrl")) {
      const std::string name = destinationName(d);
      run.destinationStates[name] = RelayStatus{name, "connecting"};
    }
}

// A destination's state in a run: its own last report, else that of the stream it rides on (a destination
// without a relay is live when the stream is).
std::string stateIn(const StreamRun& run, const std::string& name) {
  if (const auto it = run.destinationStates.find(name); it != run.destinationStates.end()) return it->second.state;
  return run.live ? "live" : "connecting";
}

// Whether a destination other than `name` is live in either stream, so the operator may read that the
// others carry on.
bool othersLive(const GoLive& g, const std::string& name) {
  for (const StreamRun* run : {g.landscape.get(), g.portrait.get()}) {
    if (!run->running) continue;
    for (const std::string& other : run->destinationNames)
      if (other != name && stateIn(*run, other) == "live") return true;
  }
  return false;
}

// Applies one engine event to its run. "log" may tell of a single destination failing while the
// stream goes on, "error" and "ended" finish the whole run, and "started" puts it on air.
// takeStreamEvents calls it just for runs that are running and not waiting for the engine.
void failEvent(GoLive& g, AppState& app, StreamRun& run, const json& e, const std::string& event, double now) {
  if (event == "log") {
    const std::string line = jsonStr(e, "line");
    appendStreamLog(run, line);
    // The tee muxer names a failed output by its position. From "Slave muxer #1 failed: Connection
    // refused, continuing with 1/2 slaves." the 13 characters of the search text are skipped, 1
    // picks the second name in destinationNames, and the text between the colon and ", continuing
    // with" becomes the reason. A number past the named destinations, such as that of a paused
    // copy, is told as "A destination".
    const size_t at = line.find("Slave muxer #");
    if (at == std::string::npos || line.find("failed") == std::string::npos) return;
    const long n = std::strtol(line.c_str() + at + 13, nullptr, 10);
    const std::string name = n >= 0 && static_cast<size_t>(n) < run.destinationNames.size()
                                 ? run.destinationNames[static_cast<size_t>(n)]
                                 : "A destination";
    std::string reason = line;
    if (const size_t colon = line.find(':', at); colon != std::string::npos) {
      reason = line.substr(colon + 1);
      if (!reason.empty() && reason[0] == ' ') reason.erase(0, 1);
    }
    if (const size_t cut = reason.find(", continuing with"); cut != std::string::npos) reason.erase(cut);
    // Redacted before it goes anywhere, since both the stored state and the notice show this text
    // and a tee message can quote the destination's address.
    reason = redactUrlSecrets(reason);
    if (reason.find("-138") != std::string::npos || reason.find("refused") != std::string::npos ||
        reason.find("-10061") != std::string::npos)
      reason = "could not connect to its server (" + reason + ")";
    // Stored before the sentence about the other destinations is added, so the state's detail
    // holds the reason alone. It also marks this destination as stopped for later othersLive
    // checks about the others.
    run.destinationStates[name] = RelayStatus{name, "stopped", reason};
    if (othersLive(g, name)) reason += "\nThe other destinations carry on.";
    // The destination's own id: the notice goes when the stream ends, or the destination is switched
    // off or removed.
    postNotice(app.notices, destinationNoticeId(name), 3, name + " stopped", reason, 0);
    logError("stream: " + name + " failed: " + redactUrlSecrets(line));
  } else if (event == "error") {
    const std::string message = jsonStr(e, "message");
    const size_t colon = message.find(": ");
    // Drops the prefix that takeStreamEvents may have matched the run by: "start stream: no such
    // encoder" leaves "no such encoder". The text is set before onStreamEnded is called, as in
    // resumeStreamsAfterEngine.
    run.errorText = colon == std::string::npos ? message : message.substr(colon + 2);
    onStreamEnded(runsOf(g, app), run, -1);
  } else if (event == "started") {
    run.live = true;
    // The exchange clears the flag as it reads it, so each restart is announced once and an
    // ordinary first start posts no such notice.
    if (std::exchange(run.restarted, false)) {
      logInfo(std::string(label(run)) + ": on air again on the restarted engine");
      postNotice(app.notices, run.id(), 1, run.portrait ? "The portrait stream is back" : "The stream is back",
                 "The video engine restarted and the stream goes on; destinations reached through a relay "
                 "reconnect on their own.",
                 8);
    }
    updateLiveFlags(runsOf(g, app), now);
  } else if (event == "ended") {
    const auto it = e.find("code");
    // An "ended" event without a numeric code counts as -1, the value used here for failures; 0 is
    // passed where the operator asked for the end.
    const int code = it != e.end() && it->is_number() ? it->get<int>() : -1;
    onStreamEnded(runsOf(g, app), run, code);
  }
}

}  // namespace

GoLive::GoLive()
    : landscape(std::make_unique<StreamRun>()), portrait(std::make_unique<StreamRun>(StreamRun{.portrait = true})) {}
GoLive::~GoLive() = default;

bool GoLive::landscapeRunning() const { return landscape->running; }
bool GoLive::portraitRunning() const { return portrait->running; }
bool GoLive::portraitLive() const { return portrait->live; }

// Gives an empty array when the settings hold no destination list, so callers can loop over the
// result without checking. The entries carry their secrets in the clear and must not be logged as
// they are.
json revealedDestinations(const json& settings) {
  if (!settings.is_object() || !settings.contains("destinations") || !settings["destinations"].is_array())
    return json::array();
  return revealDestinationSecrets(settings["destinations"]);
}

// One request either stops or starts, never both: with a run still going it returns after asking
// for the stop, and a new stream takes another request. Nothing is started until the engine is
// ready and the gates have passed.
void serveGoLiveRequest(GoLive& g, AppState& app, const json& settings, const GoLiveIO& io, double now) {
  // 1. A running stream: the request ends it (both, when both run).
  if (g.landscape->running || g.portrait->running) {
    for (StreamRun* run : {g.landscape.get(), g.portrait.get()}) {
      // A run already asked to stop is passed over, so pressing again sends no second stop. It
      // stays running until the engine's "ended" or "error" event arrives; a run waiting for the
      // engine would get no such event, which is why it is ended right here.
      if (!run->running || run->stopRequested) continue;
      run->stopRequested = true;
      // No engine runs it now: it ends here.
      if (run->awaitingEngine) {
        onStreamEnded(runsOf(g, app), *run, 0);
        continue;
      }
      io.send(cmdStop(run->id()));
      logInfo(run->portrait ? "portrait stream: stop" : "stream: stop");
    }
    return;
  }
  // 2. No engine, nothing to encode with.
  if (!io.engineReady) {
    postNotice(app.notices, "stream", 3, "Go Live failed", "The video engine is not running.", 8);
    return;
  }
  // 3. Start, once every gate has what it needs.
  json d = revealedDestinations(settings);
  // The gates run in order on the working list of destinations, and the first that returns false
  // ends the request silently: this function posts no notice of its own, and the started and
  // paused ids are still untouched. A gate without a function counts as passed.
  if (io.gates)
    for (const GoLiveGate& gate : *io.gates)
      if (gate.pass && !gate.pass(d, app)) return;
  // A destination whose address comes from a platform account and that got none sits this stream out;
  // the operator was told why when the addresses were fetched.
  for (json& dest : d) {
    if (!dest.is_object() || !destinationEnabled(dest) || !usesPlatformAccount(dest)) continue;
    if (!destinationOutputUrl(dest).empty()) continue;
    // Switched off in the working list, not in the settings. The loop below then takes it down the
    // branch for disabled destinations, where its empty address keeps it from becoming a paused
    // copy as well.
    dest["enabled"] = false;
    logInfo("stream: " + destinationName(dest) + " left out: its account gave no stream address");
  }
  // Done before the relays and start commands are built from these addresses. The list is wrapped
  // in an object because streamSecrets expects whole settings.
  if (io.maskSecrets) io.maskSecrets(streamSecrets(json{{"destinations", d}}));
  g.started.clear();
  g.pausedIds.clear();
  const bool portraitOn = portraitOutputOn(settings);
  // Paused copies go after every named destination, so slave N of the tee stays destination name N.
  json landscape = json::array(), portrait = json::array(), pausedCopies = json::array();
  std::vector<std::string> landscapeNames, portraitNames, problems;
  for (json& dest : d) {
    if (!dest.is_object()) continue;
    const std::string id = jsonStr(dest, "id");
    if (destinationEnabled(dest)) {
      std::string err = checkDestination(dest);
      const bool toPortrait = isPortraitDestination(dest);
      if (err.empty() && toPortrait && !portraitOn)
        err = "set to Portrait, and the portrait output is off (Portrait & captions)";
      if (err.empty()) {
        g.started.insert(id);
        (toPortrait ? portrait : landscape).push_back(dest);
        (toPortrait ? portraitNames : landscapeNames).push_back(destinationName(dest));
      } else {
        problems.push_back(destinationName(dest) + ": " + err);
      }
    } else {
      // A switched-off landscape destination that could be streamed to is taken along as a paused
      // copy, so it can be switched on in mid-stream through its relay. One with no muxer or no
      // address, or set to portrait, cannot, and is left out without being listed as a problem.
      if (destinationMuxer(dest).empty() || isPortraitDestination(dest) || destinationOutputUrl(dest).empty())
        continue;
      json copy = dest;
      // Marked as enabled so that it is checked, and later encoded, like the others; the change is
      // made on a copy and the operator's setting stays off.
      copy["enabled"] = true;
      if (!checkDestination(copy).empty()) continue;
      g.pausedIds.push_back(id);
      g.started.insert(id);
      pausedCopies.push_back(std::move(copy));
    }
  }
  // Portrait stream.
  if (!portrait.empty()) {
    const recording::PortraitConfig config = recording::portraitConfigFromSettings(settings);
    const auto size = recording::portraitSize(config.size);
    g.portrait->reset();
    // The relays come before the arguments: starting them writes the relay addresses into the
    // portrait array, and buildStreamOutputArgs then reads that same array.
    g.portrait->relays = startStreamRelays(io.ffmpegPath, portrait);
    const auto enc = buildStreamOutputArgs(recording::withPortraitVideo(settings, config), portrait, io.fpsNum, io.fpsDen, io.adapterName);
    sendStart(io, *g.portrait, enc, size);
    g.portrait->running = true;
    g.portrait->destinationNames = portraitNames;
    noteRelayed(*g.portrait, portrait);
    logInfo("portrait stream: " + std::to_string(size.first) + "x" + std::to_string(size.second) + " " +
            std::to_string(config.bitrate) +
            " kbps to " + joined(portraitNames, ", "));
    updateLiveFlags(runsOf(g, app), now);
  }
  // Nothing to send the landscape stream to.
  if (landscape.empty() && portrait.empty()) {
    std::string body = "Add one, or switch one on, in Destinations.";
    for (const auto& p : problems) body += "\n" + p;
    postNotice(app.notices, "stream", 2, "No destination to stream to", body, 10);
    app.requests.open("settings:destinations");
    // The ids collected above belong to copies that are not going to be sent, so they are
    // forgotten along with the start.
    g.pausedIds.clear();
    return;
  }
  // Paused copies alone would send nothing anywhere: the landscape stream starts only with a named destination.
  if (!landscape.empty()) {
    for (auto& copy : pausedCopies) landscape.push_back(std::move(copy));
    auto relays = startStreamRelays(io.ffmpegPath, landscape);
    if (relays) {
      // Paused before the start command goes out, so a destination that is switched off is already
      // held back when the engine's first bytes reach its relay.
      for (const auto& id : g.pausedIds) relays->setPaused(id, true);
    } else {
      // A destination written straight from the encoder cannot be paused: the paused copies stay home.
      landscape.erase(landscape.begin() + static_cast<long>(landscapeNames.size()), landscape.end());
      // The erase above keeps the named destinations, which come first: with 2 named and 3 copies,
      // entries 2 to 4 go. Their ids leave g.started too, so serveDestinationsChanged counts one
      // that is switched on later as not part of this stream.
      for (const auto& id : g.pausedIds) g.started.erase(id);
      g.pausedIds.clear();
    }
    if (!landscape.empty()) {
      auto enc = buildStreamOutputArgs(settings, landscape, io.fpsNum, io.fpsDen, io.adapterName);
      // Extra outputs are joined to the last output argument with "|", the tee muxer's separator.
      // Coming after the named destinations and the paused copies, they leave the slave numbers
      // that failEvent looks up unchanged. An extra that returns an empty string adds nothing.
      if (io.teeOutputs && !enc.output.empty())
        for (const StreamTeeOutput& extra : *io.teeOutputs)
          if (const std::string entry = extra.landscape ? extra.landscape() : std::string(); !entry.empty())
            enc.output.back() += "|" + entry;
      g.landscape->reset();
      g.landscape->relays = std::move(relays);
      sendStart(io, *g.landscape, enc, {});
      g.landscape->running = true;
      g.landscape->destinationNames = landscapeNames;
      noteRelayed(*g.landscape, landscape);
      updateLiveFlags(runsOf(g, app), now);
      const double videoSetting = jsonNum(settings.is_object() && settings.contains("video") ? settings["video"]
                                                                                              : json::object(),
                                          "bitrate", 6000);
      // Clamped while still a double, because converting a value outside int's range is undefined;
      // at most 1000000 reaches the cast. The number serves the log line alone.
      const int videoKbps = static_cast<int>(std::clamp(videoSetting, 0.0, 1e6));
      logInfo("stream: to " + joined(landscapeNames, ", ") + " (" + enc.encoder + ", " + formatBitrate(videoKbps) +
              ")");
      // Upload advice, for the destinations of both streams.
      json s = settings.is_object() ? settings : json::object();
      // The advice is worked out on a copy of the settings whose destination list is replaced by
      // what is really being sent, so both streams are weighed together and destinations left out
      // for a problem do not count.
      json all = landscape;
      for (const auto& p : portrait) all.push_back(p);
      s["destinations"] = std::move(all);
      const std::string advice = uploadTestAdvice(s, io.wallMs);
      if (!advice.empty()) {
        logWarn("stream: " + advice);
        postNotice(app.notices, "", 2, "Upload may be too slow", advice, 12);
      }
      if (!problems.empty())
        postNotice(app.notices, "", 2, "Some destinations are left out", joined(problems, "\n"), 10);
    }
  } else {
    g.pausedIds.clear();
  }
}

// Takes the events that belong to the two streams and returns the others in their order for
// someone else to handle. Stream events are used up even when their run ignores them.
std::vector<json> takeStreamEvents(GoLive& g, AppState& app, std::vector<json> events, double now) {
  std::vector<json> rest;
  for (json& e : events) {
    const std::string event = jsonStr(e, "event");
    const std::string id = jsonStr(e, "id");
    const std::string message = event == "error" ? jsonStr(e, "message") : std::string();
    StreamRun* run = nullptr;
    // An error about a failed start may name its stream in the message instead of the id, so the
    // prefix is tried as well. The two prefixes cannot be confused: "start pstream: " does not
    // begin with "start stream: ".
    if (id == "stream" || startsWith(message, "start stream: ")) run = g.landscape.get();
    else if (id == "pstream" || startsWith(message, "start pstream: ")) run = g.portrait.get();
    if (!run) {
      rest.push_back(std::move(e));
      continue;
    }
    // While a run waits for a restarted engine, what the last one still said of it is past.
    if (run->running && !run->awaitingEngine) failEvent(g, app, *run, e, event, now);
  }
  return rest;
}

// Each report replaces the destination's last state, and that is what othersLive and the chips
// read. Notices are posted for a drop and for the return after it, under the same id; going live
// for the first time, pausing and stopping change the state without one.
void noteRelayStatus(GoLive& g, AppState& app, StreamRun& run, const RelayStatus& s) {
  run.destinationStates[s.name] = s;
  if (s.state == "reconnecting") {
    postNotice(app.notices, destinationNoticeId(s.name), 3, s.name + " dropped",
               s.detail + "\nReconnecting on its own (attempt " + std::to_string(s.attempt) + ")." +
                   (othersLive(g, s.name) ? " The other destinations carry on." : ""),
               0);
  } else if (s.state == "live" && s.reconnected) {
    postNotice(app.notices, destinationNoticeId(s.name), 1, s.name + " is back live", "", 8);
  }
}

void postRelayNotices(GoLive& g, AppState& app) {
  for (StreamRun* run : {g.landscape.get(), g.portrait.get()}) {
    if (!run->relays) continue;
    for (const RelayStatus& s : run->relays->takeStatus()) noteRelayStatus(g, app, *run, s);
  }
}

void showDestinationStreams(const GoLive& g, AppState& app, const json& settings) {
  // Cleared for all chips first, so a destination whose stream has ended, or that is in no stream,
  // shows nothing left over from before.
  for (DestinationState& d : app.destinationStates) {
    d.streamState.clear();
    d.streamDetail.clear();
    d.streamAttempt = 0;
  }
  const json none = json::array();
  const json& list = settings.is_object() && settings.contains("destinations") && settings["destinations"].is_array()
                         ? settings["destinations"]
                         : none;
  // The chips are the settings' destination objects, in order.
  size_t i = 0;
  for (const json& dest : list) {
    if (!dest.is_object()) continue;
    if (i >= app.destinationStates.size()) break;
    // The index moves on for objects alone: in a list of A, a stray string and B, A gets chip 0
    // and B chip 1. Skipping a destination further down must not disturb this, so the index is
    // advanced before those checks.
    DestinationState& d = app.destinationStates[i++];
    const StreamRun& run = isPortraitDestination(dest) ? *g.portrait : *g.landscape;
    if (!run.running) continue;
    const std::string name = destinationName(dest);
    const auto it = run.destinationStates.find(name);
    const auto& names = run.destinationNames;
    // Neither named at the start nor known from a relay: this destination is not part of the
    // running stream, and its chip stays empty.
    if (it == run.destinationStates.end() && std::find(names.begin(), names.end(), name) == names.end()) continue;
    d.streamState = stateIn(run, name);
    if (it != run.destinationStates.end()) {
      d.streamDetail = it->second.detail;
      d.streamAttempt = it->second.attempt;
    }
  }
}

// Acts once per change, clearing the flag first. It takes back notices about destinations that are
// now off or gone, then pauses or resumes through the relays, and tells the operator which changes
// cannot take effect in this stream.
void serveDestinationsChanged(GoLive& g, AppState& app, const json& settings) {
  if (!g.destinationsChanged) return;
  g.destinationsChanged = false;
  // A destination switched off or removed meanwhile has nothing more to tell of.
  std::set<std::string> on;
  for (const json& dest : revealedDestinations(settings))
    if (dest.is_object() && destinationEnabled(dest)) on.insert(destinationName(dest));
  for (const StreamRun* run : {g.landscape.get(), g.portrait.get()}) {
    if (!run->running) continue;
    for (const std::string& name : run->destinationNames)
      if (!on.count(name)) dismissNotice(app.notices, app.dismissedNotices, destinationNoticeId(name));
    for (const auto& [name, state] : run->destinationStates)
      if (!on.count(name)) dismissNotice(app.notices, app.dismissedNotices, destinationNoticeId(name));
  }
  // Without a relay in a running stream there is nothing to pause or resume, so the rest is
  // skipped, its notices included.
  if (!(g.landscape->running && g.landscape->relays) && !(g.portrait->running && g.portrait->relays)) return;
  std::vector<std::string> a, b;
  for (const json& dest : revealedDestinations(settings)) {
    if (!dest.is_object()) continue;
    const std::string id = jsonStr(dest, "id");
    const bool enabled = destinationEnabled(dest);
    bool found = false;
    for (StreamRun* run : {g.landscape.get(), g.portrait.get()})
      if (run->running && run->relays && run->relays->setPaused(id, !enabled)) found = true;
    if (found) continue;
    const bool inStream = g.started.count(id) > 0;
    if (enabled && !inStream) a.push_back(destinationName(dest));
    if (!enabled && inStream) b.push_back(destinationName(dest));
  }
  if (!b.empty())
    postNotice(app.notices, "destlive2", 2, "Stops when you end the stream",
               joined(b, ", ") + " is sent straight from the encoder and cannot be stopped on its own.", 8);
  if (!a.empty())
    postNotice(app.notices, "destlive", 0, "Starts with the next Go Live",
               joined(a, ", ") + " was not part of this stream.", 8);
}

// Collects the secrets of every destination, switched off or not, because a paused one can be
// resumed later. The full output address is included since it can carry the key inside it.
std::vector<std::string> streamSecrets(const json& settings) {
  std::vector<std::string> out;
  for (const json& dest : revealedDestinations(settings)) {
    if (!dest.is_object()) continue;
    for (const char* member : {"key", "passphrase", "streamid", "sctvPass"})
      if (auto v = jsonStr(dest, member); !v.empty()) out.push_back(v);
    if (auto url = destinationOutputUrl(dest); !url.empty()) out.push_back(url);
  }
  return out;
}

// Called when the engine has gone away. The run stays running and its relays are kept, so the
// saved start command still points at sockets that are listening; loseInput makes them end what
// they were sending and take the next stream as a reconnect. A run already waiting is skipped, so
// a repeated call posts nothing twice.
void goLiveEngineStopped(GoLive& g, AppState& app) {
  for (StreamRun* run : {g.landscape.get(), g.portrait.get()}) {
    if (!run->running || run->awaitingEngine) continue;
    // One being stopped has ended as the operator asked.
    if (run->stopRequested) {
      onStreamEnded(runsOf(g, app), *run, 0);
      continue;
    }
    run->awaitingEngine = true;
    run->restarted = false;
    run->live = false;
    if (run->relays) run->relays->loseInput("the video engine stopped");
    logWarn(std::string(label(*run)) + ": the video engine stopped; the stream starts again when it is back");
    postNotice(app.notices, run->id(), 2,
               run->portrait ? "The portrait stream waits for the video engine" : "The stream waits for the video engine",
               "It starts again by itself, to the same destinations, when the engine is back.", 0);
  }
  updateLiveFlags(runsOf(g, app), -1);
}

void resumeStreamsAfterEngine(GoLive& g, AppState& app, const GoLiveIO& io, double now) {
  if (!g.landscape->awaitingEngine && !g.portrait->awaitingEngine) return;
  for (StreamRun* run : {g.landscape.get(), g.portrait.get()}) {
    if (!run->awaitingEngine) continue;
    if (!io.engineReady) {
      // A restart is still expected, so the run goes on waiting and a later call looks again.
      if (io.engineRestartPending) continue;
      // No engine is coming back: the stream ends, and the operator is told why.
      run->errorText = "the video engine could not be restarted";
      onStreamEnded(runsOf(g, app), *run, -1);
      continue;
    }
    // Only an engine that has its switcher started encodes Program.
    if (!io.engineHandshakeDone) continue;
    // Cleared before the command is sent, because takeStreamEvents drops a waiting run's events
    // and would lose the new "started". The restarted flag then lets that event announce that the
    // stream is back.
    run->awaitingEngine = false;
    run->restarted = true;
    io.send(run->startCommand);
    logInfo(std::string(label(*run)) + ": started again on the restarted engine");
  }
  updateLiveFlags(runsOf(g, app), now);
}

// The end for program shutdown: it waits for no "ended" event and posts no notices. The engine is
// told to stop first, if a sender is given, and then each run's relays are stopped, which can take
// a few seconds while they finish what they had. Only after that are the relays released and the
// run cleared.
void shutDownGoLive(GoLive& g, AppState& app, const SendCommand& send) {
  for (StreamRun* run : {g.landscape.get(), g.portrait.get()}) {
    if (!run->running) continue;
    if (send) send(cmdStop(run->id()));
    run->stopRequested = true;
    if (run->relays) run->relays->stop();
    run->relays.reset();
    run->reset();
  }
  updateLiveFlags(runsOf(g, app), -1);
}

}  // namespace tavonel::streaming
