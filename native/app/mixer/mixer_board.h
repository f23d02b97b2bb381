#pragma once
// The mixer board: a strip for every input with sound and every sound-device channel of the session's
// mixer, and the master strip at the right, drawn with the console strip. Input strips edit the input
// records (the session code keeps the document in step); device strips write their own "pos" and
// "mute" into the session document; the master strip edits the master fader and mute.
//
//   mixerBoard (app, request, topLeft, width, height)   true when a strip changed a value this frame
//   drawMixerPage (context)                             the "mixer" page
//   registerMixerPages (host, fxPage)                   gives the mixer pages their bodies; the audio
//                                                       effects page remembers in `fxPage`
// Interface thread only.
#include <functional>
#include <string>

#include <imgui.h>

namespace tavonel {
struct AppState;
namespace ui {
struct PageContext;
class PageHost;
struct FxPageMemory;

bool mixerBoard(AppState& app, const std::function<void(const std::string&)>& request, ImVec2 topLeft, float width,
                float height);
void drawMixerPage(PageContext& ctx);
void registerMixerPages(PageHost& host, FxPageMemory& fxPage);

}  // namespace ui
}  // namespace tavonel
