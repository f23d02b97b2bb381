#pragma once
// The scheduler page ("scheduler"): a header band (the on-air switch, the default ident, the week
// shown and the file buttons), the week grid of programme cards, and a side panel that is the
// programme editor while a programme is selected and the overview otherwise.
//
// The page edits the settings' "schedule" in place through the edit operations of schedule_edit.h.
// A grid gesture (move, resize) is shown from the page's own copy of the programme and written into
// the schedule once, on release, only when it overlaps nothing; the colour picker commits once when
// it is let go. So the schedule that the playout reads every frame never holds an overlapping week,
// and each drag is exactly one undo step.
//
//   SchedulerPage  the page's state for the run (the week shown, the gesture, the editor's texts)
//   drawScheduler  draws the page and applies its edits, once a frame while it is open
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::scheduler {

struct ScheduleEdits;
struct ScheduleFiles;

struct ScheduleDrag {
  std::string mode;  // "create", "move", "top", "bottom"; empty: none
  int day = 0, anchor = 0, start = 0, end = 0;  // "create"
  nlohmann::json before;                         // the programme at the press (other modes)
  nlohmann::json preview;                        // where the programme is dragged to, once moved
  float pressX = 0, pressY = 0;
  int grabOffset = 0;
  bool moved = false;
  bool active = false;
};

struct SchedulerPage {
  int weekOffset = 0;
  bool scrolledToNow = false;
  bool exportThisWeek = false;
  ScheduleDrag drag;
  std::string hoveredBlockId, hoverMode;
  // Editor texts, filled again from the programme when their "for" differs.
  std::string titleEdit;
  std::string fromText, toText;
  std::string notesEdit, notesEditFor;
  std::vector<int> copyDays;
  std::string copyDaysFor;
  bool pickerActive = false;  // the colour picker is held this frame
  // The present moment in seconds since 1970; 0: the wall clock (tests set it).
  int64_t fixedNow = 0;
  // The feature's import and export between frames: the template menu opens there.
  ScheduleFiles* files = nullptr;
};

void drawScheduler(SchedulerPage& page, ScheduleEdits& edits, ui::PageContext& ctx);

}  // namespace tavonel::scheduler
