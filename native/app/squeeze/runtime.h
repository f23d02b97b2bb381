#pragma once
// The squeezeback on Program: when one starts (the operator's "Run now", a squeezeback graphic going on
// air, its schedule while automation is armed, the test aid), when it ends (its time is up, its graphic
// leaves air, the operator's "End", an advert break starting), and what the engine and the renderer's
// program view are told of it. At most one runs; a new start replaces it.
//
//   normaliseSqueezeback   a record with "duration" (30 s), "animMs" (700) and "rect" defaulted
//   tickSqueezebacks       once a frame, after the advert breaks; writes the status the chip shows
//
// The engine animates the squeeze by itself from the two wall-clock times sent here ("start", and "out"
// when the grow-back begins), and the renderer draws the design in step with the same times, so nothing
// is sent while the squeeze moves. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel {
struct AppState;
}
namespace tavonel::playout {
struct Playout;
}

namespace tavonel::squeeze {

nlohmann::json normaliseSqueezeback(const nlohmann::json& record);

struct SqueezeRun {
  nlohmann::json sq;  // the normalised copy
  double startMs = 0;
  double endMs = 0;  // 0: started by a graphic, runs until taken off
  double offMs = 0;  // 0 while on; when the grow-back began
  std::string gfxId;
};

struct SqueezeStatus {
  std::string id, name;
  int secondsLeft = 0;
  bool fromGfx = false;
  bool ending = false;
};

// Where the runtime's word goes: the engine client and the renderer's program view, or a test's recorder.
struct SqueezeLinks {
  std::function<bool()> engineRunning;
  std::function<void(const nlohmann::json&)> engineSend;
  std::function<bool()> rendererReady;
  std::function<void(const nlohmann::json&)> rendererPost;
};

struct SqueezeRuntime {
  std::optional<SqueezeRun> run;
  std::set<std::string> onAirGraphics;  // squeezeback graphics on air in the previous frame
  std::string engineKey, rendererKey;   // what was last sent; "-" while the peer is away
  bool testAid = false;                 // TAVONEL_SQUEEZE_TEST
  bool testReady = false;               // the show is up and the graphics can draw: the aid may start it
  bool testFired = false;
  SqueezeStatus status;
};

struct SqueezeClock {
  double wallMs = 0;         // milliseconds since 1970
  int64_t epochSeconds = 0;  // the schedule's second
  double interfaceSeconds = 0;
};

void tickSqueezebacks(SqueezeRuntime& rt, AppState& app, playout::Playout& playout, const SqueezeClock& clock,
                      const SqueezeLinks& links);

}  // namespace tavonel::squeeze
