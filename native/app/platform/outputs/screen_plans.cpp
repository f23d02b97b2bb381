/*
 * Turns the saved JSON list of screen outputs and the displays present now into status texts, live
 * counts and concrete plans, one for each output and display it goes to. The same code computes
 * the multiview's boxes and tiles and fits 16:9 pictures into rectangles. Nothing is kept between
 * calls, so results hold only for the display list passed in. Broken JSON values fall back to
 * defaults or leave the entry out.
 */
#include "app/platform/outputs/screen_plans.h"
#include "app/shell/json_read.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tavonel::platform {

namespace {

// A value of another type counts as missing: "enabled": 1 gives the fallback.
bool flag(const nlohmann::json& o, const char* key, bool fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

bool enabled(const nlohmann::json& o) { return o.is_object() && flag(o, "enabled", false); }

bool onAllDisplays(const nlohmann::json& o) {
  const auto d = o.find("display");
  return d != o.end() && d->is_string() && d->get_ref<const std::string&>() == "all";
}

bool windowed(const nlohmann::json& o) { return jsonStringOr(o, "mode", "fullscreen") == "window"; }

int64_t otherDisplays(const std::vector<DisplayInfo>& displays) {
  return std::count_if(displays.begin(), displays.end(), [](const DisplayInfo& d) { return !d.holdsMainWindow; });
}

// Only a whole number names a display: 2.0 written as a fraction names none.
const DisplayInfo* findDisplay(const std::vector<DisplayInfo>& displays, const nlohmann::json& o) {
  const auto d = o.find("display");
  if (d == o.end() || !d->is_number_integer()) return nullptr;
  const int64_t n = d->get<int64_t>();
  for (const DisplayInfo& info : displays)
    if (info.number == n) return &info;
  return nullptr;
}

}  // namespace

// The first string is the state the two functions below compare with "live", the second the text
// to show. With three displays, one of them holding the main window, an output on all displays
// gives "On 2 screens".
ScreenOutputStatus screenOutputStatus(const nlohmann::json& entry, const std::vector<DisplayInfo>& displays) {
  if (!enabled(entry)) return {"", "Off"};
  if (onAllDisplays(entry)) {
    const int64_t others = otherDisplays(displays);
    // A window may share the main window's display, as resolveScreenOutputs places it there when
    // no other exists.
    if (others == 0 && windowed(entry) && !displays.empty()) return {"live", "On screen"};
    if (others == 0) return {"warn", "No other display"};
    return {"live", "On " + std::to_string(others) + " screen" + (others == 1 ? "" : "s")};
  }
  if (findDisplay(displays, entry)) return {"live", "On screen"};
  return {"warn", "Display disconnected"};
}

int countLiveScreenOutputs(const nlohmann::json& entries, const std::vector<DisplayInfo>& displays) {
  if (!entries.is_array()) return 0;
  int n = 0;
  for (const nlohmann::json& e : entries)
    if (enabled(e) && screenOutputStatus(e, displays).state == "live") ++n;
  return n;
}

// Switched-off entries do not count as a problem, so an empty or fully disabled list gives false.
bool anyScreenOutputNotLive(const nlohmann::json& entries, const std::vector<DisplayInfo>& displays) {
  if (!entries.is_array()) return false;
  for (const nlohmann::json& e : entries)
    if (enabled(e) && screenOutputStatus(e, displays).state != "live") return true;
  return false;
}

// Two 16:9 boxes side by side on top, a grid of 16:9 tiles below. For 1920 x 1080 and 8 inputs the
// gap is 4 and the boxes are 958 x 538.875, which leaves 537.125 for tiles. Four columns would
// need 2 x 270 = 540, so five are used, with tiles of 380.8 x 214.2.
MultiviewLayout multiviewLayout(float width, float height, int inputCount) {
  MultiviewLayout L;
  const float gap = std::max(2.f, std::round(width / 480.f));
  const float half = (width - gap) / 2;
  L.boxHeight = std::min(height * 0.55f, half * 9.f / 16.f);
  const float boxWidth = L.boxHeight * 16.f / 9.f;
  L.boxInset = (half - boxWidth) / 2;
  L.leftBox = {L.boxInset, 0, boxWidth, L.boxHeight};
  L.rightBox = {half + gap + L.boxInset, 0, boxWidth, L.boxHeight};
  if (inputCount <= 0) return L;
  const float tilesTop = L.boxHeight + gap, room = height - tilesTop;
  // Too little height for tiles: the two boxes are returned alone.
  if (room < 40) return L;
  // Division rounded up: 9 inputs in 4 columns take 3 rows.
  const auto rowsFor = [inputCount](int columns) { return (inputCount + columns - 1) / columns; };
  int columns = 4;
  // An estimate that leaves out the gaps and stops at 12 columns; the tile height below is limited
  // by the cell, so the rows fit even when the estimate was short.
  while (columns < 12 && static_cast<float>(rowsFor(columns)) * (width / static_cast<float>(columns)) * 9.f / 16.f > room)
    ++columns;
  const int rows = rowsFor(columns);
  const float cellHeight = (room - static_cast<float>(rows - 1) * gap) / static_cast<float>(rows);
  const float cellWidth = (width - static_cast<float>(columns - 1) * gap) / static_cast<float>(columns);
  const float tileHeight = std::min(cellHeight, cellWidth * 9.f / 16.f), tileWidth = tileHeight * 16.f / 9.f;
  // Tiles limited by height are narrower than their cell and are centred in it sideways; the rows
  // stay packed towards the top.
  const float tileInset = (cellWidth - tileWidth) / 2;
  for (int j = 0; j < inputCount; ++j)
    L.tiles.push_back({static_cast<float>(j % columns) * (cellWidth + gap) + tileInset,
                       static_cast<float>(j / columns) * (tileHeight + gap) + tilesTop, tileWidth, tileHeight});
  return L;
}

// The largest 16:9 rectangle, centred: 1920 x 1200 has a unit of 120 and gives 1920 x 1080 placed
// 60 lower.
RectF fit16x9(float x, float y, float width, float height) {
  const float unit = std::min(height / 9.f, width / 16.f);
  return {x + (width - unit * 16) / 2, y + (height - unit * 9) / 2, unit * 16, unit * 9};
}

// Plans follow the order of the outputs, then of the displays. An entry that is off, has no id or
// names no usable display yields none, and neither does a number that matches no display present.
std::vector<ScreenOutputPlan> resolveScreenOutputs(const nlohmann::json& outputs, const std::vector<DisplayInfo>& displays) {
  std::vector<ScreenOutputPlan> plans;
  if (!outputs.is_array()) return plans;
  for (const nlohmann::json& o : outputs) {
    if (!o.is_object() || !flag(o, "enabled", false)) continue;
    const std::string id = jsonStringOr(o, "id", "");
    if (id.empty()) continue;
    const auto display = o.find("display");
    if (display == o.end()) continue;
    const bool all = display->is_string() && display->get_ref<const std::string&>() == "all";
    // A number with a fraction names no display; only whole numbers do.
    std::optional<int64_t> number;
    if (display->is_number_integer()) number = display->get<int64_t>();
    if (!all && !number) continue;
    ScreenOutputPlan base;
    base.id = id;
    base.name = jsonStringOr(o, "name", "Output");
    base.source = jsonStringOr(o, "source", "program");
    base.fullscreen = jsonStringOr(o, "mode", "fullscreen") == "fullscreen";
    base.labels = flag(o, "labels", false) || base.source == "multiview";
    base.engineDrawn = base.fullscreen && (base.source == "program" || base.source == "preview");
    // A window with no other display to go to shares the main window's.
    const bool shareMain = all && !base.fullscreen && otherDisplays(displays) == 0;
    for (const DisplayInfo& d : displays) {
      // For "all" this keeps the displays without the main window, or only those with it when
      // sharing. Otherwise `number` is set, as the check above skipped entries with neither.
      if (all ? d.holdsMainWindow != shareMain : d.number != *number) continue;
      ScreenOutputPlan p = base;
      p.display = d.number;
      p.rect = d.rect;
      // The display number keeps the plans of one output apart: id "a" on displays 2 and 3 gives
      // "a|2" and "a|3".
      p.key = id + "|" + std::to_string(d.number);
      plans.push_back(std::move(p));
    }
  }
  return plans;
}

// Prefers a display without the main window, then the first one; "all" is left for an empty list.
nlohmann::json defaultScreenDisplay(const std::vector<DisplayInfo>& displays) {
  for (const DisplayInfo& d : displays)
    if (!d.holdsMainWindow) return d.number;
  if (!displays.empty()) return displays.front().number;
  return "all";
}

// Holds position, size and source only, such as "1920,0,1920x1080|program"; a changed name, mode
// or label setting does not show in it.
std::string planDescription(const ScreenOutputPlan& p) {
  return std::to_string(p.rect.x) + "," + std::to_string(p.rect.y) + "," + std::to_string(p.rect.width) + "x" +
         std::to_string(p.rect.height) + "|" + p.source;
}

// The right and bottom edges are outside, so a centre on the border of two adjoining rectangles
// belongs to just one. The sums are 64-bit so that large coordinates cannot overflow.
bool displayCentreInRect(const Rect& d, const Rect& r) {
  const int64_t cx = int64_t{d.x} + d.width / 2, cy = int64_t{d.y} + d.height / 2;
  return cx >= r.x && cx < int64_t{r.x} + r.width && cy >= r.y && cy < int64_t{r.y} + r.height;
}

}  // namespace tavonel::platform
