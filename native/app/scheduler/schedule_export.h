#pragma once
// The week as a workbook to fill in and import again: the sheet "Weekly schedule" (the days across,
// "Time" and the times of day down column A every half hour and at every programme's start and end,
// each programme one merged, coloured run of cells with its title and notes) and the sheet "How to fill
// it in" with the instructions. An empty week is written with six example programmes, so the template
// shows how a filled grid looks; the import reads the layout back into the same week.
//
//   writeScheduleXlsx (blocks, when)  the package bytes (the archive's entries dated `when`)
//   scheduleWorkbook (blocks)         the same as a workbook description, before packing
//   exampleSchedule ()                the 26 example programmes of the empty template
//   RandomScheduleIds::next ()        "sb" + milliseconds since 1970 in base 36 + five random base-36
//                                     digits + the count of ids it gave out modulo 10: ids of imported
//                                     programmes stay apart from the ones made in the same millisecond
#include <ctime>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "app/workbook/writer.h"

namespace tavonel::scheduler {

// The ids of imported programmes; the scheduler keeps one for the run.
struct RandomScheduleIds {
  std::mt19937 random{std::random_device{}()};
  unsigned given = 0;
  std::string next();
};
nlohmann::json exampleSchedule();
workbook::WorkbookOut scheduleWorkbook(const nlohmann::json& blocks);
std::string writeScheduleXlsx(const nlohmann::json& blocks, std::time_t when = std::time(nullptr));

}  // namespace tavonel::scheduler
