#pragma once
// One Go Live stream output of the engine, from its start to its end: the landscape stream ("stream")
// and the portrait stream ("pstream") each have a StreamRun for the whole run of the program.
//
//   startStreamRelays  the relays of one stream's destinations, or none (destinations then connect
//                      directly and "relayUrl" is removed from every one of them)
//   updateLiveFlags    the application's onAir and onAirSince, and goingLive, from the two runs
//   onStreamEnded      tells the operator how the stream ended, takes away the notices of its
//                      destinations (and of its wait for the engine), tears its relays down off the
//                      frame thread and makes the run fresh again
// A run that waits for a restarted engine stays running and keeps its relays; it is neither live nor
// off air meanwhile, so the time on air goes on counting from the first start.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/streaming/fanout.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::streaming {

struct StreamRun {
  bool running = false;
  bool live = false;
  bool stopRequested = false;
  bool portrait = false;
  std::vector<std::string> destinationNames;  // in tee order
  // The latest state of each destination (by name) that reported one in this run: its relay's status
  // records, or "stopped" when the engine's branch to it failed.
  std::map<std::string, RelayStatus> destinationStates;
  std::vector<std::string> logLines;          // the engine's latest lines, secrets cut out, at most 12
  std::string errorText;
  std::unique_ptr<StreamFanout> relays;
  // The engine's "start" as it was sent, so a restarted engine is given the same stream (the same relays
  // and destinations); awaitingEngine: the engine went away and the stream starts again on the next one.
  nlohmann::json startCommand;
  bool awaitingEngine = false;
  bool restarted = false;  // started again on a restarted engine and not yet back on air

  const char* id() const { return portrait ? "pstream" : "stream"; }
  // Back to the fresh state; the portrait mark stays.
  void reset();
};

// What updateLiveFlags reads and writes: the application's onAir and onAirSince, the two runs, and
// whether a started stream still waits for the engine's "started".
struct StreamRuns {
  AppState& app;
  StreamRun& landscape;
  StreamRun& portrait;
  bool& goingLive;
};

inline constexpr size_t kStreamLogLines = 12;

std::unique_ptr<StreamFanout> startStreamRelays(const std::string& ffmpegPath, nlohmann::json& destinations);
void updateLiveFlags(StreamRuns runs, double now);
void onStreamEnded(StreamRuns runs, StreamRun& ended, int exitCode);
// The id of the notices that tell of one destination of a stream: it dropped, it is back, it stopped.
inline std::string destinationNoticeId(const std::string& name) { return "dest:" + name; }
// Keeps the newest lines, with every address and SRT secret shortened.
void appendStreamLog(StreamRun& run, const std::string& line);

}  // namespace tavonel::streaming
