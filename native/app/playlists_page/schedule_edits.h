#pragma once
// The changes the "When it runs" card makes to a break's or squeezeback's "schedule", apart from
// drawing: each reads what the operator typed or clicked, writes only its own key and says whether the
// schedule changed. Also the state of the one time-of-day picker.
//
// A "times" or "days" that is not an array reads as empty and becomes an array only when changed.
//   setEvery              "every" from a committed text: 0 or a word 30, then 1..1440
//   setWindowEdge         "from" / "to": a readable time written "HH:MM[:SS]", else cleared
//   scheduleTimes         the distinct texts of "times" with their seconds, unreadable ones first
//   addScheduleTime       the pending text, when readable and new, appended as "HH:MM[:SS]"
//   removeScheduleTime    every copy of one text taken out (non-texts stay)
//   toggleScheduleDay     a weekday clicked: every day until one is taken out, never all seven stored
//   TimePicker            opened on a text (13:05 -> 1 / 05 / PM; unreadable: the time now), written back
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui::playlists {

bool setEvery(nlohmann::json& schedule, const std::string& text);
bool setWindowEdge(nlohmann::json& schedule, const char* key, const std::string& text);

struct ScheduleTime {
  std::string text;
  int seconds = -1;  // -1: unreadable
};
std::vector<ScheduleTime> scheduleTimes(const nlohmann::json& schedule);
// Clears `pending` when it was readable (added or already there); leaves it for correction otherwise.
bool addScheduleTime(nlohmann::json& schedule, std::string& pending);
bool removeScheduleTime(nlohmann::json& schedule, const std::string& text);
// The weekdays (0 Sunday) in the order the card shows them and a full week is stored: Monday first.
inline constexpr int kWeekOrder[7] = {1, 2, 3, 4, 5, 6, 0};
bool toggleScheduleDay(nlohmann::json& schedule, int weekday);
// Whether the day button shows selected: "days" empty or holding the weekday.
bool daySelected(const nlohmann::json& schedule, int weekday);

struct TimePickerState {
  int hour = 12;  // 1..12
  int minute = 0, second = 0;
  bool pm = false;
};
// `secondOfDayNow` stands in for a text that is not a time.
TimePickerState openTimePicker(const std::string& text, int secondOfDayNow);
// "Set": "%02d:%02d[:%02d]" with 12 AM as 00 and 12 PM as 12.
std::string timePickerText(const TimePickerState& s, bool withSeconds);

}  // namespace tavonel::ui::playlists
