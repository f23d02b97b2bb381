#pragma once
// The week of the schedule in time: which programme is on at a moment, which start between two
// moments, which starts next, which ident plays first, and how schedule times are read and written.
//
// Times are whole seconds since 1970; times of day are minutes after local midnight (1440 only as an
// end). Local time is the process's time zone with daylight saving settled by the system (the local
// day helpers of playout/schedule_time.h); a start on a date is that date's midnight plus its minutes,
// as the system normalises it. Block members are read with scheduleNum: "day" defaulting to -1,
// "start" and "end" to 0. Every function is pure and cannot fail.
//
//   minutesOfDayAt            local minutes of the day with the seconds as a fraction
//   scheduleBlockAt           the first programme (array order) on at a moment, or -1
//   scheduleSecondsIntoBlock  whole seconds from a programme's start to a moment, 0 or more
//   scheduleStartsBetween     (index, start) of the programmes starting in (from, to], earliest first
//                             (one second: in the week's order);
//                             empty when from >= to or the span is over 6 hours
//   nextScheduleBlock         the programme starting next strictly after a moment, within 8 dates
//   scheduleIdentFor          the ident to play first: the block's own, the schedule's for "default"
//   scheduleWeekStart         local midnight of the Sunday of a moment's week, moved by whole weeks
//   formatMinutesOfDay "09:30", formatMinutesOfDay12h "9:30 AM" / "1 PM", formatScheduleTime (the
//   settings' "timeFormat" "12h" picks the second), formatScheduleDate "2025-06-03", formatMonthDay "Jun 3"
//   parseScheduleTime         "9", "930", "09:30", "7.45", "7h45", "9 p.m." ... -> minutes, or -1
//   sortBlocksByStart         block indexes ordered by their starts
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::scheduler {

// "day" 0 to 6, as the page, the workbooks and the CSV files name them.
inline constexpr const char* kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Seconds: the longest span scheduleStartsBetween looks through; the runtime rejoins after a longer jump.
inline constexpr int64_t kLongestWindow = 21600;

struct ScheduledStart {
  int index = -1;
  int64_t at = 0;
  bool operator==(const ScheduledStart&) const = default;
};

double minutesOfDayAt(int64_t t);
int scheduleBlockAt(const nlohmann::json& blocks, int64_t t);
int64_t scheduleSecondsIntoBlock(const nlohmann::json& blocks, int index, int64_t t);
std::vector<ScheduledStart> scheduleStartsBetween(const nlohmann::json& blocks, int64_t from, int64_t to);
// Index -1 and time 0 when no programme starts again.
ScheduledStart nextScheduleBlock(const nlohmann::json& blocks, int64_t t);
std::string scheduleIdentFor(const nlohmann::json& schedule, const nlohmann::json& block);
int64_t scheduleWeekStart(int64_t t, int weeks);

std::string formatMinutesOfDay(int minutes);
std::string formatMinutesOfDay12h(int minutes);
// The user's time format: the settings document's "timeFormat" "12h", else 24 hours (also without settings).
std::string formatScheduleTime(const nlohmann::json* settings, int minutes);
std::string formatScheduleDate(int64_t t);
std::string formatMonthDay(int64_t t);

int parseScheduleTime(std::string_view text);
std::vector<int> sortBlocksByStart(std::vector<int> indexes, const nlohmann::json& blocks);

}  // namespace tavonel::scheduler
