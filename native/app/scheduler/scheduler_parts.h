#pragma once
// The scheduler page's parts, drawn in this order each frame by drawScheduler: the header band, the
// week grid, then the side panel (the programme editor or the overview). They share one PageFrame:
// the values made at the start of the frame.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/scheduler/schedule_week.h"
#include "app/scheduler/scheduler_page.h"

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::scheduler {

struct ScheduleEdits;

inline constexpr float kBandHeight = 68;   // units
inline constexpr float kSidePanel = 360;   // units
extern const char* const kShortDays[7];

struct PageFrame {
  ui::PageContext& ctx;
  SchedulerPage& page;
  ScheduleEdits& edits;
  nlohmann::json& schedule;
  int64_t now = 0;        // seconds since 1970
  int64_t weekStart = 0;  // local midnight of the Sunday of the week shown
  int64_t noon[7] = {};   // local noon of each day of the week shown, Sunday first
  std::string today;      // formatScheduleDate (now)
  int weekday = 0;        // today's weekday
  double nowMinute = 0;   // the present minute of the day, with its fraction
  bool thisWeek = true;
  float x0 = 0, y0 = 0, W = 0, H = 0, y1 = 0;  // the page's origin and size, the band's bottom

  nlohmann::json& blocks() { return schedule["blocks"]; }
  bool isToday(int day) const;
};

void drawHeader(PageFrame& f);
void drawWeekGrid(PageFrame& f);
void drawEditor(PageFrame& f, nlohmann::json& block);
void drawOverview(PageFrame& f);

// Copies of the programme on the days of page.copyDays where that time is free, with the notice that
// says how many were made and which days were taken.
void copyProgrammeToDays(PageFrame& f, const std::string& id);
// A copy in the next free slot: right after the programme, then at its time on the following days.
void duplicateProgramme(PageFrame& f, const std::string& id);
// The overview's warning about programmes that play nothing by themselves.
std::string manualProgrammesText(int n);
// Removes the selected programme with its "... deleted. Ctrl+Z brings it back." notice.
void deleteSelectedProgramme(PageFrame& f);
// `formatScheduleTime` of the page's settings.
std::string scheduleTime(const PageFrame& f, int minutes);
// The last drawn item's tooltip, translated, while the pointer rests on it.
void itemTooltip(const std::string& text);
// The refusal of a change that would overlap `other`: That overlaps "News" (10:00 – 11:00).
std::string overlapsText(const PageFrame& f, const nlohmann::json& other);
void postPageNotice(PageFrame& f, int level, const std::string& title);

}  // namespace tavonel::scheduler
