/*
 * Converts between a repeating week, held as JSON blocks with a weekday and start and end minutes,
 * and moments in seconds. A question about the present compares a moment's weekday and minute with
 * each block; a question about starts goes the other way, building the start on a real date and
 * then checking that date's weekday. Nothing is kept between calls, so a returned index is good
 * only while the caller's array keeps its order.
 */
#include "app/scheduler/schedule_week.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/services/playout/playout.h"
#include "app/scheduler/schedule_doc.h"

namespace tavonel::scheduler {

using nlohmann::json;
using playout::localTime;
using playout::makeLocalTime;

namespace {

// A member read as a whole number of minutes (or a weekday), truncated and kept where sums stay defined.
int truncatedMinutes(double v) {
  // std::clamp lets NaN through, and casting NaN to int is undefined.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::trunc(std::clamp(v, -1e7, 1e7)));
}

// The moment of t's local date (moved by `days`) at `minute` minutes after its midnight.
int64_t dateAtMinute(int64_t t, int64_t days, int minute) {
  const std::tm day = localTime(t);
  // The whole start goes in as minutes, 570 for 09:30, and the day may run past the month's end;
  // both rely on makeLocalTime normalising them.
  return makeLocalTime(day.tm_year + 1900, day.tm_mon, day.tm_mday + days, 0, minute, 0);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double minutesOfDayAt(int64_t t) {
  const std::tm tm = localTime(t);
  return tm.tm_hour * 60.0 + tm.tm_min + tm.tm_sec / 60.0;
}

int scheduleBlockAt(const json& blocks, int64_t t) {
  if (!blocks.is_array()) return -1;
  const double m = minutesOfDayAt(t);
  const int w = localTime(t).tm_wday;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const json& b = blocks[i];
    // The end is exclusive: with 540 to 600, 09:59:59 is about 599.98 and still on, while 10:00:00
    // is not. A missing day reads -1 and matches no weekday.
    if (scheduleNum(b, "day", -1) == w && scheduleNum(b, "start", 0) <= m && m < scheduleNum(b, "end", 0))
      return static_cast<int>(i);
  }
  return -1;
}

int64_t scheduleSecondsIntoBlock(const json& blocks, int index, int64_t t) {
  if (!blocks.is_array() || index < 0 || static_cast<size_t>(index) >= blocks.size()) return 0;
  const std::tm tm = localTime(t);
  const int64_t s = truncatedMinutes(scheduleNum(blocks[static_cast<size_t>(index)], "start", 0));
  // Only the time of day counts, not the block's weekday: a start of 570 at 09:45:10 gives 15 * 60
  // + 10 = 910.
  const int64_t into = (tm.tm_hour * 60 + tm.tm_min - s) * 60 + tm.tm_sec;
  return into > 0 ? into : 0;
}

std::vector<ScheduledStart> scheduleStartsBetween(const json& blocks, int64_t from, int64_t to) {
  std::vector<ScheduledStart> out;
  if (from >= to || to - from > kLongestWindow || !blocks.is_array()) return out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const json& b = blocks[i];
    const double day = scheduleNum(b, "day", -1);
    const int start = truncatedMinutes(scheduleNum(b, "start", 0));
    // A window of at most six hours touches no more than two dates, so the dates of its ends are
    // enough: Monday 22:00 to Tuesday 01:00 finds Monday's 23:00 through from and Tuesday's 00:30
    // through to.
    for (int64_t edge : {from, to}) {
      const int64_t c = dateAtMinute(edge, 0, start);
      // Leaving out from and keeping to lets back-to-back windows report a start once.
      if (localTime(c).tm_wday != day || c <= from || c > to) continue;
      const int index = static_cast<int>(i);
      // When both ends fall on one date they give the same start twice.
      if (std::none_of(out.begin(), out.end(), [&](const ScheduledStart& s) { return s.index == index; }))
        out.push_back({index, c});
    }
  }
  // Programmes starting in the same second keep their order in the week.
  std::stable_sort(out.begin(), out.end(), [](const ScheduledStart& a, const ScheduledStart& b) { return a.at < b.at; });
  return out;
}

ScheduledStart nextScheduleBlock(const json& blocks, int64_t t) {
  ScheduledStart best;
  if (!blocks.is_array()) return best;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const json& b = blocks[i];
    const int day = truncatedMinutes(scheduleNum(b, "day", -1));
    const int start = truncatedMinutes(scheduleNum(b, "start", 0));
    // Offset 7 is today's weekday again: on Wednesday at 10:00, a Wednesday 09:00 start is past at
    // offset 0 and found a week later.
    for (int64_t k = 0; k <= 7; ++k) {
      const int64_t c = dateAtMinute(t, k, start);
      if (localTime(c).tm_wday != day || c <= t) continue;
      // On a tie the earlier block in the array stays.
      if (best.index < 0 || c < best.at) best = {static_cast<int>(i), c};
      break;
    }
  }
  return best;
}

std::string scheduleIdentFor(const json& schedule, const json& block) {
  std::string ident = "default";
  if (block.is_object()) {
    const auto it = block.find("ident");
    if (it != block.end() && it->is_string()) ident = it->get<std::string>();
  }
  // A block's "none" wins over the schedule's ident, while a missing, non-text or empty one falls
  // through to it.
  if (ident == "none") return {};
  if (ident != "default" && !ident.empty()) return ident;
  if (!schedule.is_object()) return {};
  const auto it = schedule.find("identId");
  return it != schedule.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t scheduleWeekStart(int64_t t, int weeks) {
  const std::tm tm = localTime(t);
  // Day of month minus weekday is the week's Sunday and may be zero or negative: Wednesday the 2nd
  // gives -1, two days before the 1st. Counting in dates, not seconds, keeps midnight right across
  // a clock change.
  return makeLocalTime(tm.tm_year + 1900, tm.tm_mon, static_cast<int64_t>(tm.tm_mday) - tm.tm_wday + 7LL * weeks, 0, 0,
                       0);
}

std::string formatMinutesOfDay(int minutes) {
  char buf[32];
  // 1440 gives "24:00", which parseScheduleTime reads back as 1440.
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
  return buf;
}

std::string formatMinutesOfDay12h(int minutes) {
  // The hour wraps at 24, so 1440 reads "12 AM", as 0 does.
  const int h = (minutes / 60) % 24, r = minutes % 60;
  const char* suffix = h < 12 ? "AM" : "PM";
  const int shown = h % 12 == 0 ? 12 : h % 12;
  char buf[32];
  if (r != 0) std::snprintf(buf, sizeof buf, "%d:%02d %s", shown, r, suffix);
  else std::snprintf(buf, sizeof buf, "%d %s", shown, suffix);
  return buf;
}

std::string formatScheduleTime(const json* settings, int minutes) {
  // The const operator[] of nlohmann::json is undefined for a missing key, so contains has to come
  // first.
  const bool twelve = settings && settings->is_object() && settings->contains("timeFormat") &&
                      (*settings)["timeFormat"].is_string() && (*settings)["timeFormat"] == "12h";
  return twelve ? formatMinutesOfDay12h(minutes) : formatMinutesOfDay(minutes);
}

std::string formatScheduleDate(int64_t t) {
  const std::tm tm = localTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string formatMonthDay(int64_t t) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = localTime(t);
  return std::string(kMonths[std::clamp(tm.tm_mon, 0, 11)]) + " " + std::to_string(tm.tm_mday);
}

int parseScheduleTime(std::string_view text) {
  std::string s;
  for (char c : text) s += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.back())) s.pop_back();
  size_t lead = 0;
  while (lead < s.size() && space(s[lead])) ++lead;
  s.erase(0, lead);

  char suffix = 0;
  for (const char* end : {"a.m.", "p.m.", "am", "pm"}) {
    const std::string_view e(end);
    if (s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0) {
      s.resize(s.size() - e.size());
      suffix = e[0];
      while (!s.empty() && space(s.back())) s.pop_back();
      break;
    }
  }
  if (s.empty()) return -1;

  int hour = 0, minute = 0;
  const bool allDigits = std::all_of(s.begin(), s.end(), isDigit);
  // The last two digits are the minutes: "930" is 9 and 30. With a suffix, "930 pm" takes the
  // other branch, which refuses more than two hour digits.
  if (allDigits && (s.size() == 3 || s.size() == 4) && !suffix) {
    hour = std::stoi(s.substr(0, s.size() - 2));
    minute = std::stoi(s.substr(s.size() - 2));
    if (minute > 59) return -1;
  } else {
    size_t n = 0;
    while (n < s.size() && isDigit(s[n])) ++n;
    if (n < 1 || n > 2) return -1;
    hour = std::stoi(s.substr(0, n));
    if (n < s.size()) {
      const char sep = s[n];
      // Exactly two minute digits must follow the separator and end the text, so "7h45" passes and
      // "7:5" does not.
      if ((sep != ':' && sep != '.' && sep != 'h') || s.size() != n + 3 || !isDigit(s[n + 1]) || !isDigit(s[n + 2]))
        return -1;
      minute = std::stoi(s.substr(n + 1));
      if (minute > 59) return -1;
    }
  }
  if (hour > 24) return -1;
  // 12 PM stays 12 and 12 AM becomes 0; 9 PM becomes 21.
  if (suffix == 'p' && hour < 12) hour += 12;
  if (suffix == 'a' && hour == 12) hour = 0;
  // "24:00" is accepted as the end of a day, "24:30" is not.
  if (hour == 24) return minute == 0 ? 1440 : -1;
  return hour * 60 + minute;
}

std::vector<int> sortBlocksByStart(std::vector<int> indexes, const json& blocks) {
  auto startOf = [&](int i) {
    if (!blocks.is_array() || i < 0 || static_cast<size_t>(i) >= blocks.size()) return 0;
    const json& b = blocks[static_cast<size_t>(i)];
    const auto it = b.is_object() ? b.find("start") : b.end();
    // Unreadable starts sort as 0. Comparing whole numbers, never NaN, keeps the strict order
    // std::sort needs; equal starts come out in no set order.
    return b.is_object() && it != b.end() && it->is_number() ? truncatedMinutes(it->get<double>()) : 0;
  };
  std::sort(indexes.begin(), indexes.end(), [&](int a, int b) { return startOf(a) < startOf(b); });
  return indexes;
}

}  // namespace tavonel::scheduler
