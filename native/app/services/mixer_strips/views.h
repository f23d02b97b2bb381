#pragma once
// The mixer's views the main window shows: the mixer feature fills them
// (host.service<mixer_strips::MixerViews>()), the main window draws them where they belong; unset, it
// draws nothing there.
//
//   audioColumn (app, pos, size)   the AUDIO tab of the switcher view's side panel: a strip for every
//                                  input with sound and the master column
//   board (app, request, topLeft, width, height)   the mixer board of the Control view's Audio tab; true
//                                  when a strip changed a value; `request` takes the page requests it asks
// Interface thread only.
#include <functional>
#include <string>

#include <imgui.h>

namespace tavonel {
struct AppState;
}

namespace tavonel::mixer_strips {

struct MixerViews {
  std::function<void(AppState& app, ImVec2 pos, ImVec2 size)> audioColumn;
  std::function<bool(AppState& app, const std::function<void(const std::string&)>& request, ImVec2 topLeft,
                     float width, float height)>
      board;
};

}  // namespace tavonel::mixer_strips
