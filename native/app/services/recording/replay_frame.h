#pragma once
// Instant replay in the frame loop, after the present:
//   replayEngineEvents        the buffers' "started", "ended" and "error" output events
//   runReplayStep             keeps one rolling buffer per input that asks for one, serves Mark In and
//                             Mark Out, and turns finished saves into clips of the replay input
//   replayEngineStopped       a stopped engine took every buffer with it
// serveReplayRequest and the input reader's replay helpers are declared in the face. ReplayRuntime lives
// for the whole run in the recordings' runtime. Main thread only, apart from the save worker inside
// ReplaySave.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/services/recording/recording.h"
#include "app/services/recording/replay_save.h"

namespace tavonel::recording {

struct ReplayBufferState {
  std::string sourceId, folder, name;
  int seconds = 10;
  double startTime = -1;  // interface clock when the engine reported the output started
  bool running = false;
};

struct ReplayRuntime {
  std::string dataFolder;  // buffers live in its folder "replay"
  std::map<std::string, ReplayBufferState> states;  // by input id
  std::map<std::string, double> retryAt;            // no new buffer before this interface time
  // Buffers told to stop whose end the engine has not reported yet, by input id, with the interface time
  // of the stop: the next one of that id waits, so the end of the old is never taken for the new one's.
  std::map<std::string, double> stopping;
  std::set<std::string> shownSources;  // engine sources of the inputs seen open at least once
  double lastReplayLength = 0;
  ReplaySave save;
};

struct ReplayFrame {
  AppState& app;
  const nlohmann::json& settings;  // the program settings (encode settings)
  std::string ffmpeg;
  bool engineReady = false;
  std::function<bool(const std::string& sourceId)> sourceOpen;
  std::function<void(const nlohmann::json& command)> send;
  std::string adapter;
  int32_t fpsNum = 30, fpsDen = 1;
  double now = 0;  // the interface clock
};

void replayEngineEvents(ReplayRuntime& r, const std::vector<nlohmann::json>& events, double now);
void runReplayStep(ReplayRuntime& r, const ReplayFrame& f);
void replayEngineStopped(ReplayRuntime& r, AppState& app);

// The buffer folder of an input, or empty when the id could name a path outside the replay folder.
std::string replayBufferFolder(const std::string& dataFolder, const std::string& inputId);

}  // namespace tavonel::recording
