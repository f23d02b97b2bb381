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
// neither an integer nor "all", or names no connected display, yields no plan. "all" is every display
// but the main window's; a window (mode "window") needs no other: with one display it opens on it.
std::vector<ScreenOutputPlan> resolveScreenOutputs(const nlohmann::json& outputs, const std::vector<DisplayInfo>& displays);

// What the engine was told of a plan: "x,y,WxH|source" (for example 1920,0,1920x1080|program).
std::string planDescription(const ScreenOutputPlan& plan);

// What the outputs page says of one "outputs" record: state "live" (green), "warn" (amber) or empty, and
// the text ("On screen", "On 2 screens", "No other display", "Display disconnected", "Off").
struct ScreenOutputStatus {
  std::string state, text;
};
ScreenOutputStatus screenOutputStatus(const nlohmann::json& entry, const std::vector<DisplayInfo>& displays);
// Where a new output goes: the first display without the main window, else the first display there is
// (one display is enough for a window, and a full screen over the switcher says so); "all" without any.
nlohmann::json defaultScreenDisplay(const std::vector<DisplayInfo>& displays);
// Enabled records whose status is "live"; 0 when `entries` is not an array.
int countLiveScreenOutputs(const nlohmann::json& entries, const std::vector<DisplayInfo>& displays);
// Some enabled record is not "live" (its display is gone, or there is no other display).
bool anyScreenOutputNotLive(const nlohmann::json& entries, const std::vector<DisplayInfo>& displays);

struct RectF {
  float x = 0, y = 0, width = 0, height = 0;
};

// Where a multiview puts its pictures, relative to the picture's top-left corner: Preview in leftBox,
// Program in rightBox, input i in tiles[i] (none when the inputs would not fit below the boxes).
struct MultiviewLayout {
  RectF leftBox, rightBox;
  float boxHeight = 0, boxInset = 0;
  std::vector<RectF> tiles;
};
MultiviewLayout multiviewLayout(float width, float height, int inputCount);
// The largest 16:9 rectangle centred in the given one.
RectF fit16x9(float x, float y, float width, float height);

// The centre of the display (x + width / 2, y + height / 2) lies in r: left and top inclusive, right and
// bottom exclusive.
bool displayCentreInRect(const Rect& display, const Rect& r);

}  // namespace tavonel::platform
