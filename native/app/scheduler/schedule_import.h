#pragma once
// A week of programmes read from a file the operator picked: an .xlsx workbook (its first sheet) or a
// CSV text, laid out the way people type a weekly grid: a row of day names, a column of times of day,
// and in each day's column the programme names, one programme over several rows either as one merged
// cell or as the same name repeated. Cell fills become programme colours, further lines in a cell its
// notes; rows past midnight belong to the next day; programmes that collide are left out with a
// sentence that names them. Nothing here touches the schedule or keeps state between calls.
//
//   importScheduleFile (bytes, name, ids)  a workbook when the bytes open with the ZIP signature; else
//                                     a name ending ".xls" is refused; else CSV text; the programmes'
//                                     ids come from `ids`
//   parseScheduleGrid (grid, ids)     the grid as a week: day row (in the first 40 rows, else the grid
//                                     is read transposed), time column, time rows, programmes
//   dayFromName (text)                0 Sunday .. 6 Saturday from the first three letters, or -1
//   transposeGrid (grid)              rows and columns swapped, merges too
//
// The searches walk the stored cells and the merged ranges, never every position of the sheet, so a
// single cell stored at the far corner of a sheet costs one cell. (Merged ranges that overlap one
// another, which spreadsheet programs refuse to make, may count a time row twice in the search for
// the time column.)
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/scheduler/schedule_export.h"
#include "app/workbook/sheet.h"

namespace tavonel::scheduler {

struct ScheduleImport {
  nlohmann::json blocks = nlohmann::json::array();  // normalised programmes, by day, then start
  std::vector<std::string> warnings;                // one per programme left out, or why none was found
  std::string error;                                // why the file could not be read at all
};

ScheduleImport importScheduleFile(std::string_view bytes, std::string_view fileName, RandomScheduleIds& ids);
ScheduleImport parseScheduleGrid(workbook::SheetGrid grid, RandomScheduleIds& ids);
int dayFromName(std::string_view text);
workbook::SheetGrid transposeGrid(const workbook::SheetGrid& grid);

}  // namespace tavonel::scheduler
