#pragma once
// The portrait output's control as the rest of the program reaches it: what the engine is told each
// frame, the face results the portrait page and output read, and the punch-in the page and the
// action table ask of the portrait output.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/portrait/picture.h"
#include "app/models/portrait/punch.h"
#include "app/models/portrait/tracking.h"

// The frame's control of the portrait output: what the engine is told each frame, kept apart from the
// frame so a run of frames can be played against a recording command sink.
//
//   guardPortraitOnAir   "enabled" switched off while the portrait recording or stream runs is put back
//   PortraitControl      the last description sent, the send count and its 10 s window, the monitor
//                        request of this engine run, the tracker and the punch-in of the Program input
//   runPortraitControl   one frame: "portrait_monitor" once per engine run while in use, the framing of
//                        the Program input moved by tracking and the punch-in, "portrait_set" on change
//   forgetPortraitSent   a new engine, or a portrait stream or recording start: everything goes again
//   portraitWindowStatus the portrait window's status line: where the portrait picture goes and what
//                        it is doing now
namespace tavonel::portrait {

// True when it put "enabled" back on (the caller posts the notice and saves the settings).
bool guardPortraitOnAir(nlohmann::json& settings, bool recordingRuns, bool streamRuns);
inline constexpr const char* kOnAirTitle = "The portrait output is on air";
inline constexpr const char* kOnAirBody = "Stop streaming / recording first, then switch it off.";
inline constexpr const char* kPunchOffTitle = "Punch-in is off. Switch it on in Portrait & captions \xE2\x86\x92 Punch-in.";

// The latest faces of the input being tracked.
struct FaceResult {
  std::vector<FaceBox> faces;
  double timeMs = 0;
};

struct PortraitFrameIn {
  bool engineReady = false;
  const nlohmann::json* settings = nullptr;   // the whole settings document
  bool recordingRuns = false;                 // the portrait recorder is active
  bool streamRuns = false;                    // the portrait stream runs
  std::string programId;                      // the Program input's id; empty: none
  const nlohmann::json* programSettings = nullptr;  // its stored description; null: no Program input
  int32_t width = 1920, height = 1080;        // the Program format
  double nowMs = 0;                           // interface clock
  double trackNowMs = 0;                      // the clock face results are stamped on
  std::optional<FaceResult> faces;            // of the input tracked last frame
  // Meter levels of the punch-in's watched sound: (left, right) by source id, as the punch-in reads them.
  std::function<std::pair<float, float>(const std::string& source)> levels;
  bool punchRequested = false;                // the "punchIn" action
  bool punchTryRequested = false;             // "Try it"
};

struct PortraitFrameOut {
  bool active = false;
  std::string trackedInput;     // the input the face finder should analyse; empty: none
  bool punchRefused = false;    // a "punchIn" request while the switch is off
  bool punchUnderWay = false;
  double punchLevel = 0;
  int32_t portraitWidth = 0, portraitHeight = 0;
};

struct PortraitControl {
  std::string lastSent;          // compact text of the last description sent; empty: none this engine run
  int32_t sendCount = 0;
  double windowStartMs = -1;     // -1: no send counted yet
  bool monitorSent = false;
  bool wasRecording = false, wasStreaming = false;
  std::string trackedId;         // the input the tracker last followed
  TrackerState tracker;
  PunchInRuntime punch;
};

void forgetPortraitSent(PortraitControl& c);

struct PortraitWindowFacts {
  std::vector<std::string> destinations;  // names of the destinations that take the portrait picture
  bool streamRuns = false, streamLive = false;
  bool recordingRuns = false, recordingPaused = false;
  bool outputEnabled = false;
};
std::string portraitWindowStatus(const PortraitWindowFacts& facts);

using CommandSink = std::function<void(const nlohmann::json&)>;
using LogSink = std::function<void(const std::string&)>;

PortraitFrameOut runPortraitControl(PortraitControl& c, const PortraitFrameIn& in, const CommandSink& send,
                                    const LogSink& log);

// The 9:16 cards for Program's page of the renderer, which draws them and hands their picture back for
// the portrait picture: "portrait-gfx" with the "portraitGfx" member while the output is in use (null
// otherwise), when that or the portrait width changed since `lastKey`, or the page is new.
std::optional<nlohmann::json> portraitCardsPost(const nlohmann::json& settings, bool inUse, int32_t width,
                                                int32_t height, std::string& lastKey, bool pageIsNew);

}  // namespace tavonel::portrait

namespace tavonel::portrait {

// What the face finder offers the portrait tracking: it is told which input to analyse (empty: none)
// and gives its latest result for an input. A face finder shares one with the feature host.
class FaceResults {
 public:
  virtual ~FaceResults() = default;
  virtual void analyse(const std::string& inputId) = 0;
  virtual std::optional<FaceResult> latest(const std::string& inputId) const = 0;
};

}  // namespace tavonel::portrait

namespace tavonel {

// A portrait punch-in now; test: the page's "Try it", which punches in with the switch on or off.
struct PunchIn {
  bool test = false;
};

}  // namespace tavonel
