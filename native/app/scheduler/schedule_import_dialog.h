#pragma once
// The scheduler's file dialogs and what follows them, run once a frame: the file picked for import is
// read (20 MiB at most, that size itself allowed), imported, and applied at once to an empty week or
// after "Replace the week?" to one that has programmes, as one step Ctrl+Z takes back; the file named
// for an export gets the week (or the empty template) as a workbook, and its folder is shown.
//
//   ScheduleFiles             what lasts between frames: the import waiting for its answer, which export
//                             was asked for, the template menu, the imported programmes' ids (the
//                             scheduler feature keeps the run's one)
//   requestScheduleImport / requestScheduleExport   queue the open and save pickers ("sch-import",
//                             "sch-export"); the answers come back in a later frame
//   scheduleImportExport      collects the pickers' answers and the prompt's, once a frame
//   drawScheduleTemplateMenu  the "Excel template" menu: "Empty template" or "This week's schedule"
//   readScheduleFile          the picked file's bytes: regular files only, never more than the cap
//
// Interface thread only.
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/scheduler/schedule_export.h"

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::scheduler {

struct ScheduleEdits;

inline constexpr uint64_t kScheduleFileCap = 20971520;  // 20 MiB; a file of exactly this size is read

struct ScheduleFiles {
  nlohmann::json pendingImport;  // null, or {"file", "blocks", "warnings"} while "Replace the week?" is open
  bool exportThisWeek = false;
  bool menuWanted = false;       // the "Excel template" button was pressed: open the menu next
  float menuX = 0, menuY = 0;    // where the menu opens (screen pixels)
  bool menuInPage = false;       // asked for by the page's own button: it opens in the page's window
  RandomScheduleIds ids;
};

enum class FileRead { Read, TooBig, NotOpened };
FileRead readScheduleFile(const std::filesystem::path& path, std::string& bytes, uint64_t cap = kScheduleFileCap);

void requestScheduleImport();
void requestScheduleExport(ScheduleFiles& files, bool thisWeek);
void scheduleImportExport(ui::PageContext& page, ScheduleEdits& edits, ScheduleFiles& files);
// `inPage`: drawn in the scheduler page's window (its button's menu) or in the main window (a request's).
void drawScheduleTemplateMenu(ui::PageContext& page, ScheduleEdits& edits, ScheduleFiles& files, bool inPage);

}  // namespace tavonel::scheduler
