#pragma once
// Screen outputs as plans: the settings' "outputs" records crossed with the operator's displays. One
// plan per enabled record with an id and per display it goes to; the plan's key (the record's id, "|"
// and the display number) names the window, and for full-screen Program or Preview it is also the
// engine's display id. Main thread only; no state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::platform {

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// One monitor as the display list gives it: numbered from 1 in enumeration order.
struct DisplayInfo {
  int32_t number = 0;
  Rect rect;
  bool holdsMainWindow = false;
};

struct ScreenOutputPlan {
  std::string key;    // id "|" display number
  std::string id, name;
  int32_t display = 0;
  Rect rect;          // the display's rectangle
  std::string source; // "program", "preview", "multiview", "input:<id>"
  bool fullscreen = true;
  bool labels = false;    // labels asked for, or a multiview
  bool engineDrawn = false;  // full screen of Program or Preview: the engine's own window shows it
};

// The plans for every enabled output, in record order then display order. A record whose "display" is
// neither an integer nor "all", or names no connected display, yields no plan.
std::vector<ScreenOutputPlan> resolveScreenOutputs(const nlohmann::json& outputs, const std::vector<DisplayInfo>& displays);

// What the engine was told of a plan: "x,y,WxH|source" (for example 1920,0,1920x1080|program).
std::string planDescription(const ScreenOutputPlan& plan);

// The centre of the display (x + width / 2, y + height / 2) lies in r: left and top inclusive, right and
// bottom exclusive.
bool displayCentreInRect(const Rect& display, const Rect& r);

}  // namespace tavonel::platform
