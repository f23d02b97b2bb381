#pragma once
// The REPLAY tab of the switcher view's side panel: which buffered input to cut from (or every one at
// once), Mark In and Mark Out, and the saved clips of the replay input with their angle, speed, cue
// and remove controls. Marking and saving are requests the frame loop serves; cue and angle changes go
// through the per-input requests; speed, a non-cued clip's angle and removal change the replay input's
// settings in place.
//
//   replayPanel (state, origin, size, drawn)   draws the panel; called while the tab shows; `drawn`
//                                       (when given) gets where it put its controls, and their state
// Sizes are units times the kit's scale. Main thread only.
#include <string>
#include <vector>

#include <imgui.h>

namespace tavonel {
struct AppState;
namespace ui {

struct ReplayPanelLayout {
  struct Rect {
    ImVec2 min{0, 0}, max{0, 0};
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
  };
  struct Card {
    int clipIndex = -1;
    bool cued = false;
    Rect cue, remove, speed;
    std::vector<Rect> angles;
    std::string title, summary, speedLabel;
  };
  std::vector<std::string> sourceRows;  // labels of the source choice, in order
  Rect source, markIn, markOut;
  bool markInEnabled = false, markOutEnabled = false;
  std::string markInLabel, bufferNote, hint, listNote;
  std::vector<Card> cards;  // top to bottom (newest first)
};

void replayPanel(AppState& state, ImVec2 origin, ImVec2 size, ReplayPanelLayout* drawn = nullptr);

}  // namespace ui
}  // namespace tavonel
