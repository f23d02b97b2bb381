#pragma once
// How the scheduler page (and the schedule import) changes the week: every operation edits the
// settings' "schedule" in place through the page context, tells the operator of a refused edit with a
// warning notice, and ends in one commit: an undo step (at most 80) and a save of "settings.json"
// through the page context's settingsChanged("schedule"). Only the programmes are compared and
// snapshotted; "enabled", "identId" and "links" are saved by their own controls (saveSchedule).
//
//   ScheduleEdits            the page's edit state for the run (shared by the feature, see feature.cpp)
//   scheduleDocument         the settings' "schedule", normalised once per run (and again whenever it
//                            is no longer an object with "blocks"); null without settings
//   saveSchedule             has the page host write the settings
//   scheduleOverlaps         indexes of the programmes that overlap a block on its day (touching is no overlap)
//   validateBlockEdit        after a change of day, From or To: commit, or put the block back and warn
//   addProgrammeAt           a "New programme" fitted into the free time around the wanted start
//   setBlockSource           the open programme's source, remembered under its title key unless manual
//   linkTitleSource          the same memory after the title of a programme with a source changed
//   applyImportedProgrammes  an imported week replaces the programmes (one undo step), sources linked by title
//   commitScheduleEdit       undo step and save when the programmes' text changed; false when it did not
//   undoScheduleEdit / redoScheduleEdit   through restoreScheduleBlocks; false when there is nothing to take
//   restoreScheduleBlocks    the programmes from a kept text; a text that is no JSON array changes nothing
//   findBlockById            the programme with an id, or null
//   describeBlockSource      what a programme plays in one line: icon, label, still to pick, or gone
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel {
struct AppState;
}
namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::scheduler {

inline constexpr size_t kUndoSteps = 80;

struct ScheduleEdits {
  std::string selectedBlockId;      // the programme open in the editor; empty: none
  std::string lastCommittedBlocks;  // compact text of "blocks" at the last commit
  std::deque<std::string> undo;     // earlier texts, newest last
  std::deque<std::string> redo;     // texts taken back by undo; emptied by every commit
  // The editor's fields fill again from the programme when these are emptied.
  std::string titleEditFor;
  std::string timesKey;
  bool normalised = false;          // scheduleDocument has normalised the stored schedule this run
  uint64_t idsGiven = 0;            // the block ids given out so far
};

// The programme open in the editor while one change is checked.
struct BlockEdit {
  nlohmann::json& block;     // inside the schedule's "blocks", edited in place
  nlohmann::json before;     // a copy taken before the change
  ui::PageContext& page;
  nlohmann::json& schedule;  // the ScheduleDocument
  ScheduleEdits& edits;
};

// The palette of new programmes, in the order they are handed out.
extern const char* const kProgrammeColours[10];

nlohmann::json* scheduleDocument(ui::PageContext& page, ScheduleEdits& edits);
void saveSchedule(ui::PageContext& page);

std::vector<int> scheduleOverlaps(const nlohmann::json& blocks, const nlohmann::json& block);
// True when the change was committed.
bool validateBlockEdit(BlockEdit& edit);
// True when a programme was added.
bool addProgrammeAt(ui::PageContext& page, ScheduleEdits& edits, nlohmann::json& schedule, int day, int start, int end);
void setBlockSource(BlockEdit& edit, const std::string& pickedType, const nlohmann::json& picked);
void linkTitleSource(nlohmann::json& schedule, const nlohmann::json& block);
// `import`: {"file": name shown, "blocks": normalised programmes, "warnings": [sentences]}.
void applyImportedProgrammes(ui::PageContext& page, ScheduleEdits& edits, nlohmann::json& schedule,
                             const nlohmann::json& import);
bool commitScheduleEdit(ui::PageContext& page, ScheduleEdits& edits, nlohmann::json& schedule);
bool undoScheduleEdit(ui::PageContext& page, ScheduleEdits& edits, nlohmann::json& schedule);
bool redoScheduleEdit(ui::PageContext& page, ScheduleEdits& edits, nlohmann::json& schedule);
void restoreScheduleBlocks(ui::PageContext& page, ScheduleEdits& edits, nlohmann::json& schedule,
                           const std::string& text);
nlohmann::json* findBlockById(nlohmann::json& schedule, std::string_view id);

struct SourceLabel {
  int icon = 17;  // kit icons: 17 broadcast (manual), 29 film (video), 4 list (playlist), 25 camera (input)
  std::string label;
  bool pick = false;     // still to choose: the label invites ("Pick a video")
  bool missing = false;  // names a playlist or input the open session lacks: the label ends " (missing)"
};
SourceLabel describeBlockSource(const AppState& app, const nlohmann::json& source);

}  // namespace tavonel::scheduler
