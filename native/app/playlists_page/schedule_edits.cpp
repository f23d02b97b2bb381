/*
 * Turns typed texts and clicks into edits of the schedule's JSON, and converts between a time text
 * and the picker's 12-hour fields. Nothing is kept between calls: all state is in the JSON or the
 * arguments. Times go through parseTimeOfDay, where a negative result means unreadable, and are
 * written back through formatTimeOfDay, so what is stored has one spelling. The edits return
 * whether the schedule changed, which the caller uses to decide on reporting.
 */
#include "app/playlists_page/schedule_edits.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/playlists_page/page_texts.h"
#include "app/services/playout/playout.h"

namespace tavonel::ui::playlists {

using nlohmann::json;

bool setEvery(json& schedule, const std::string& text) {
  const int v = heldEvery(text);
  // A stored text "30" or a floating 30.0 counts as a change, since it is rewritten as the integer
  // 30.
  const bool changed = !(schedule.contains("every") && schedule["every"].is_number_integer() && schedule["every"] == v);
  schedule["every"] = v;
  return changed;
}

bool setWindowEdge(json& schedule, const char* key, const std::string& text) {
  const int secs = playout::parseTimeOfDay(text);
  const std::string value = secs < 0 ? std::string() : playout::formatTimeOfDay(secs, false);
  // A missing key counts as a change even when the value written is empty.
  const bool changed = !(schedule.contains(key) && schedule[key].is_string() && schedule[key] == value);
  schedule[key] = value;
  return changed;
}

std::vector<ScheduleTime> scheduleTimes(const json& schedule) {
  std::vector<ScheduleTime> out;
  if (!schedule.is_object() || !schedule.contains("times") || !schedule["times"].is_array()) return out;
  for (const json& t : schedule["times"]) {
    if (!t.is_string()) continue;
    const std::string text = t.get<std::string>();
    // Duplicates are matched by spelling, so "9:00" and "09:00" stay two entries.
    if (std::any_of(out.begin(), out.end(), [&](const ScheduleTime& e) { return e.text == text; })) continue;
    out.push_back({text, playout::parseTimeOfDay(text)});
  }
  // Unreadable texts carry -1 and so sort before midnight, which is 0; equal seconds fall back to
  // the text.
  std::stable_sort(out.begin(), out.end(), [](const ScheduleTime& a, const ScheduleTime& b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.text < b.text;
  });
  return out;
}

bool addScheduleTime(json& schedule, std::string& pending) {
  const int secs = playout::parseTimeOfDay(pending);
  if (secs < 0) return false;
  pending.clear();
  const std::string text = playout::formatTimeOfDay(secs, false);
  // The lookup creates a null entry when the key is missing, which the next line turns into an
  // array.
  json& times = schedule["times"];
  if (!times.is_array()) times = json::array();
  for (const json& t : times)
    if (t.is_string() && t.get<std::string>() == text) return false;
  times.push_back(text);
  return true;
}

bool removeScheduleTime(json& schedule, const std::string& text) {
  json& times = schedule["times"];
  if (!times.is_array()) return false;
  json kept = json::array();
  for (const json& t : times)
    if (!(t.is_string() && t.get<std::string>() == text)) kept.push_back(t);
  // Must be compared before the move below replaces the old array.
  const bool changed = kept.size() != times.size();
  times = std::move(kept);
  return changed;
}

namespace {
// Compared as a double, so 1 and 1.0 both match Monday while 1.5 matches no day.
bool isDay(const json& v, int weekday) { return v.is_number() && v.get<double>() == weekday; }
}  // namespace

bool daySelected(const json& schedule, int weekday) {
  if (!schedule.is_object() || !schedule.contains("days") || !schedule["days"].is_array()) return true;
  const json& days = schedule["days"];
  return days.empty() || std::any_of(days.begin(), days.end(), [&](const json& v) { return isDay(v, weekday); });
}

bool toggleScheduleDay(json& schedule, int weekday) {
  std::vector<int> list;
  // The conditional yields a copy, so it stays valid when "days" is overwritten at the end.
  const json& days = schedule.contains("days") && schedule["days"].is_array() ? schedule["days"] : json::array();
  // An empty list means every day, so it is spelled out first: clicking Wednesday (3) then stores
  // 1, 2, 4, 5, 6, 0.
  if (days.empty()) {
    list.assign(std::begin(kWeekOrder), std::end(kWeekOrder));
  } else {
    // Entries that are not weekday numbers are dropped: the editor never wrote them.
    for (const json& v : days)
      if (v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 6 && v.get<double>() == static_cast<int>(v.get<double>()))
        list.push_back(static_cast<int>(v.get<double>()));
  }
  if (std::find(list.begin(), list.end(), weekday) == list.end()) list.push_back(weekday);
  else list.erase(std::remove(list.begin(), list.end(), weekday), list.end());
  json out = json::array();
  // A full week and no days at all are both stored as an empty array. Taking out the only chosen
  // day therefore selects every day again.
  if (list.size() != 7 && !list.empty())
    for (int d : list) out.push_back(d);
  schedule["days"] = out;
  return true;
}

TimePickerState openTimePicker(const std::string& text, int secondOfDayNow) {
  int secs = playout::parseTimeOfDay(text);
  // Drops the seconds of the current time: 47125 (13:05:25) becomes 47100 (13:05:00).
  if (secs < 0) secs = secondOfDayNow / 60 * 60;
  TimePickerState s;
  const int h = (secs / 3600) % 24;
  s.pm = h > 11;
  // Hours 0 and 12 both show as 12, told apart by pm.
  s.hour = h % 12 == 0 ? 12 : h % 12;
  s.minute = (secs / 60) % 60;
  s.second = secs % 60;
  return s;
}

std::string timePickerText(const TimePickerState& s, bool withSeconds) {
  // Undoes the split in openTimePicker: 12 counts as 0 before the 12 for PM is added, so 1 PM
  // gives 13.
  const int hour = (s.hour % 12) + (s.pm ? 12 : 0);
  char buf[32];
  if (withSeconds) std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, s.minute, s.second);
  else std::snprintf(buf, sizeof buf, "%02d:%02d", hour, s.minute);
  return buf;
}

}  // namespace tavonel::ui::playlists
