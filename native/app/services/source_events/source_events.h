#pragma once
// The source-event pass of the frame (after the playout decks have had the same events): what the
// engine reported of each input's source reaches that input.
//
//   - a window grab that could not open falls back to the second grabber, once, under a new source id
//   - a camera that could not open falls back to the camera route that lists the cameras afresh, once,
//     when the camera list still holds it; otherwise the warning names what is listed
//   - "opened" tells the clip player the source's length; any other end reaches its clip player, and
//     a failure is kept on the input and told to the operator in one notice per source (of the input on
//     Program, input upkeep keeps a notice of its own while Program holds the last picture)
//   - then every clip player takes its frame step (halting clips opened paused, stopping at the end)
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tavonel {

struct AppState;
struct SourceEvent;
namespace player {
struct PlayerIO;
}

struct SourceEventPass {
  player::PlayerIO& io;
  std::function<std::vector<std::string>()> cameraNames;            // the cameras listed now
  std::function<double(const std::string& sourceId)> sourceDuration;  // seconds; 0 when unknown
  std::set<std::string>& notified;  // source ids whose failure the operator was told of
};

void applySourceEvents(AppState& app, const std::vector<SourceEvent>& events, double now, SourceEventPass& pass);
void tickClips(AppState& app, double now, player::PlayerIO& io);

}  // namespace tavonel
