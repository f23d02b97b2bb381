#include "app/services/streaming/lifecycle.h"

#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/services/streaming/failures.h"

namespace tavonel::streaming {

using json = nlohmann::json;

void StreamRun::reset() {
  const bool p = portrait;
  *this = StreamRun{};
  portrait = p;
}

std::unique_ptr<StreamFanout> startStreamRelays(const std::string& ffmpegPath, json& destinations) {
  auto fanout = std::make_unique<StreamFanout>();
  std::string error;
  if (fanout->start(destinations, ffmpegPath, error)) return fanout;
  logWarn("stream: relays unavailable (" + error + "); destinations connect directly and are not reconnected");
  if (destinations.is_array())
    for (json& d : destinations)
      if (d.is_object()) d.erase("relayUrl");
  fanout->stop();
  return nullptr;
}

void updateLiveFlags(StreamRuns runs, double now) {
  AppState& app = runs.app;
  app.onAir = runs.landscape.live || runs.portrait.live;
  runs.goingLive = (runs.landscape.running && !runs.landscape.live) || (runs.portrait.running && !runs.portrait.live);
  const bool held = runs.landscape.awaitingEngine || runs.portrait.awaitingEngine ||
                    runs.landscape.restarted || runs.portrait.restarted;
  if (!app.onAir && !held) app.onAirSince = -1;
  else if (app.onAir && app.onAirSince < 0) app.onAirSince = now;
}

void appendStreamLog(StreamRun& run, const std::string& line) {
  run.logLines.push_back(redactUrlSecrets(line));
  if (run.logLines.size() > kStreamLogLines)
    run.logLines.erase(run.logLines.begin(),
                       run.logLines.begin() + static_cast<long>(run.logLines.size() - kStreamLogLines));
}

void onStreamEnded(StreamRuns runs, StreamRun& run, int exitCode) {
  const std::string label = run.portrait ? "portrait stream" : "stream";
  const bool failed = !run.errorText.empty() || (!run.stopRequested && exitCode != 0);
  if (failed) {
    // An encoder that leaves no exit code was killed or crashed; the engine reports that as -1.
    const std::string how = exitCode < 0 ? std::string("without an exit code (it was killed or crashed)")
                                         : "with exit code " + std::to_string(exitCode);
    const std::string reason = !run.errorText.empty() ? redactUrlSecrets(run.errorText)
                                                      : "the encoder stopped (code " + std::to_string(exitCode) + ")";
    std::string tail;
    const size_t n = run.logLines.size();
    for (size_t i = n > 3 ? n - 3 : 0; i < n; ++i) tail += "\n" + run.logLines[i];
    logError(label + " failed: " + reason + tail);
    // A run that waited for a restarted engine had been on air.
    const bool wasOn = run.live || run.awaitingEngine || run.restarted;
    std::string title = wasOn ? (run.portrait ? "The portrait stream stopped" : "The stream stopped")
                                 : (run.portrait ? "Portrait Go Live failed" : "Go Live failed");
    // The operator reads one sentence; the encoder's own lines stay in the log for whoever looks.
    // The stream does not restart by itself: the operator is told so, and what brings it back.
    std::string said = !run.errorText.empty()
                           ? reason.substr(0, reason.find('\n'))
                           : "The " + label + "'s encoder (FFmpeg) stopped " + how + ", so the " + label +
                                 " is off. Press Go Live to start it again.";
    postNotice(runs.app.notices, run.id(), 3, std::move(title), std::move(said), 0);
  } else {
    logInfo(label + " ended");
    // Its wait for a restarted engine is over.
    dismissNotice(runs.app.notices, runs.app.dismissedNotices, run.id());
  }
  // What the notices told of the run's destinations ends with it: one that dropped and reconnects, or one
  // the encoder left out, is no longer part of anything.
  for (const std::string& name : run.destinationNames)
    dismissNotice(runs.app.notices, runs.app.dismissedNotices, destinationNoticeId(name));
  for (const auto& [name, state] : run.destinationStates)
    dismissNotice(runs.app.notices, runs.app.dismissedNotices, destinationNoticeId(name));
  if (run.relays) {
    // Stopping waits for every relay (up to a few seconds): never on the frame thread.
    std::shared_ptr<StreamFanout> relays(std::move(run.relays));
    try {
      std::thread([relays] { relays->stop(); }).detach();
    } catch (const std::system_error&) {
      relays->stop();
    }
  }
  run.reset();
  updateLiveFlags(runs, runs.app.onAirSince);
}

}  // namespace tavonel::streaming
