#pragma once
// Engine supervision: what the frame does about the engine's life. It notices an engine that ended,
// starts it again with a bounded policy, sends the start handshake to every engine process that comes
// up, and keeps the fit mode in step.
//
//   superviseEngine      phase 4: exit handling, a due start attempt, the restart confirmed, the handshake
//   keepEngineSettings   phase 9: "fit_mode" when it changed, and the engine's GPU adapter in the log once
//   scheduleQuietRestart a start without the "restarted" notice (after a graphics device loss)
//   setEngineDecodeEnvironment   the decode switches of every engine started from now on (GPU safe mode)
//   startFirstEngine             the engine at the program's start
//
// Policy: the first start attempt comes 1.5 s after an exit; a failed start is tried again 3 s and then
// 4.5 s later and given up after the third failure; with three start attempts in the last 60 s an exit
// is not followed by another (failed starts count). Times are the interface clock's seconds.
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/frame/frame.h"

namespace tavonel {

struct Frame;

struct SupervisedEngine {
  EngineClient& engine;
  AppState& app;
  std::string enginePath;
  VideoFormat format;
  bool safeMode = false;  // GPU safe mode is on
  std::function<void(const std::string& reason)> engineStopped;
  std::function<void()> forgetEngineState;
};

// The notice that stands while the running engine has not ticked for 2 s (`notResponding` of the
// supervision, which the frame view tells the features; the status bar says so too).
inline constexpr const char* kEngineNotRespondingNotice = "engine-not-responding";

void superviseEngine(EngineSupervision& s, SupervisedEngine& e, double t);
void keepEngineSettings(EngineSupervision& s, EngineClient& engine, const nlohmann::json& settings);
void scheduleQuietRestart(EngineSupervision& s, double t);
void setEngineDecodeEnvironment(EngineSupervision& s, EngineClient& engine, bool safeMode);
// The first engine of the run, with its decode switches, and the notice that GPU safe mode is on; an
// engine program that is not there is said in the log, and the frames run without one.
void startFirstEngine(Frame& frame);

// A T-bar move in progress ends where it started: no take, Preview as it was.
void abandonTbar(AppState& app);

}  // namespace tavonel
