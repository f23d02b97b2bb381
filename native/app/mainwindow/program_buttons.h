#pragma once
// The tag buttons over the Program picture (CC for live captions, the phone preview on the portrait
// monitor, the highlight flag) and the portrait (9:16) monitor that shares the Program area while the
// portrait output is shown. They only raise requests in the application state.
//
//   monitorTagButton (id, pos, size, on, filled, hovered)   0, 1 (left press) or 2 (right press)
//   drawProgramMonitorButtons (state, tags, min, max, phone)      bottom-right corner of a picture
//   drawPortraitMonitor (state, tags, pos, size, picture)      the 9:16 picture with its "9:16" tag
//   portraitRect (pos, size)                                the 9:16 rectangle inside a box
// Interface thread only.
#include <imgui.h>

#include "app/mainwindow/switcher_view.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

int monitorTagButton(const char* id, ImVec2 pos, ImVec2 size, bool on, bool filled, bool* hovered);
void drawProgramMonitorButtons(AppState& state, const ProgramTags& tags, ImVec2 pictureMin, ImVec2 pictureMax, bool withPhone);
void drawPortraitMonitor(AppState& state, const ProgramTags& tags, ImVec2 pos, ImVec2 size, ImTextureID picture);

struct PortraitRect {
  ImVec2 min, max;
};
PortraitRect portraitRect(ImVec2 pos, ImVec2 size);

}  // namespace tavonel::ui
