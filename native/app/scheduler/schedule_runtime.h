#pragma once
// The week's programmes starting by themselves: once a frame, between the playlists and the advert
// breaks, the schedule step starts the programmes whose start has just passed, joins the one that
// should already be on (8 s after the program starts, when the schedule is switched on, after a pause
// of a minute or more), holds a start while an advert break is on air or waits, serves "Play now"
// (the page request "schedule:play:" + a programme id, kept in playRequest), and warns once about
// programmes whose input or playlist this project lacks. Every start is written to the schedule log
// and the settings are saved at once.
//
// A programme's start: its ident first when it has one (Playout::identRequest, which the break step
// of the same frame plays, returning to the programme), else a cut to its input 0.1 s later; a video
// joined more than 5 s in is sought to where the programme is 1.2 s after the start (later when the
// engine has not told its length yet). Its input is found, or added for a playlist or video file.
//
// The wall clock only moves the schedule forward: when it jumps back, starts already made are not made
// again; when it jumps forward a minute or more, the programme on now is joined instead of a burst of starts.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel {
struct AppState;
struct Settings;
}
namespace tavonel::playout {
struct Playout;
}

namespace tavonel::scheduler {

// How long a seek of a joined video waits for the engine to tell the video's length.
inline constexpr double kSeekWaitSeconds = 20;

struct ScheduleRuntime {
  std::string playRequest;       // a programme id to start now, whether or not the schedule is on
  nlohmann::json deferredBlock;  // {"block", "join"} while an advert break holds a start; else null
  struct {
    std::string input;
    double at = 0;
  } pendingTake;
  struct {
    std::string input;
    double position = 0;
    double at = -1;  // interface clock; -1: none
  } pendingSeek;
  bool enabledBefore = false;
  int64_t lastTick = 0;  // the furthest wall-clock second the step has seen; 0 before the first step
  bool joinedOnce = false;
  bool checkedOnce = false;
  bool clockBehind = false;  // the wall clock went back and has not caught up yet (said once)
};

struct ScheduleFrame {
  AppState& app;
  Settings& settings;
  playout::Playout& playout;
  double now = 0;       // the interface clock, seconds
  int64_t epochMs = 0;  // the wall clock, ms since 1970
};

void runScheduleStep(ScheduleRuntime& r, ScheduleFrame& f);

// The input that plays a programme's source (found, or added for a playlist or a video file); -1 with
// the reason ("its input was removed", ...) when there is none.
int scheduleBlockInput(AppState& app, const nlohmann::json& block, std::string& reason);
// `join`: seconds into the programme, 0 for a start on time.
void startScheduleBlock(ScheduleRuntime& r, ScheduleFrame& f, const nlohmann::json& block, bool byOperator,
                        int64_t join);
void joinCurrentScheduleBlock(ScheduleRuntime& r, ScheduleFrame& f, const std::string& reason);

}  // namespace tavonel::scheduler
