/*
 * Turns schedule settings kept in JSON and times typed as text into moments of local time, and
 * turns moments and lengths back into text. A schedule goes through daySlots, which gives seconds
 * since midnight, then through firstSlotAfter, which lays those slots on the chosen days. Breaks
 * that repeat count from their last run where they can and fall back to the same slots. Days are
 * stepped by calendar date, not by 86400 seconds, so clock changes do not shift a start. A start
 * of 0 means none.
 */
#include "app/services/playout/playout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "protocol/media_length.h"

namespace tavonel::playout {

using nlohmann::json;

namespace {

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int64_t kDay = 86400;
// Far enough to cover any real schedule, small enough that sums of it never overflow.
constexpr double kHugeSeconds = 1e12;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const json* scheduleOf(const json& obj) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find("schedule");
  return it != obj.end() && it->is_object() ? &*it : nullptr;
}

// A JSON number truncated towards zero and held to +-1e9, so casts stay defined.
int64_t truncated(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::trunc(std::clamp(v, -1e9, 1e9)));
}

// The start date of a run window as local midnight; false without a readable one.
bool startDateOf(const json& obj, int& y, int& m, int& d) {
  return parseDate(jsonStr(obj, "startDate"), y, m, d);
}

// The first slot of `slots` on a chosen day within eight days from `after`'s date that lies strictly
// after `after` and passes `accept`.
template <class Accept>
int64_t firstSlotAfter(const json& obj, const std::vector<int>& slots, int64_t after, Accept accept) {
  // Offsets 0 to 7 are needed: with only Mondays chosen and today's last slot past, the next start
  // is on day 7. `slots` must be ascending, as the first match is returned.
  for (int64_t i = 0; i <= 7; ++i) {
    const int64_t d = localDayStart(after, i);
    if (!onChosenDay(obj, d)) continue;
    const std::tm day = localTime(d);
    for (int slot : slots) {
      // Built from the date's parts and not as d + slot: when clocks change, 09:00 may not be
      // 32400 seconds after midnight.
      const int64_t t = makeLocalTime(day.tm_year + 1900, day.tm_mon, day.tm_mday, slot / 3600, (slot / 60) % 60, slot % 60);
      if (t > after && accept(t)) return t;
    }
  }
  return 0;
}

}  // namespace

std::string formatDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  const long long s = static_cast<long long>(std::floor(std::min(seconds, kHugeSeconds)));
  char buf[64];
  if (s < 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

std::string formatTimeOfDay(double secondsSinceMidnight, bool withSeconds) {
  const double x = std::isfinite(secondsSinceMidnight) ? std::clamp(secondsSinceMidnight, -kHugeSeconds, kHugeSeconds) : 0;
  long long s = std::llround(x);
  // The remainder of a negative number is negative or 0 in C++, hence the added day: -1 becomes
  // 86399, "23:59:59". 86399.6 rounds to 86400 and wraps to "00:00".
  s = ((s % kDay) + kDay) % kDay;
  char buf[32];
  if (withSeconds || s % 60 != 0) std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%02lld:%02lld", s / 3600, (s / 60) % 60);
  return buf;
}

std::string formatStartTime(int64_t start, int64_t now) {
  const std::string t = formatTimeOfDay(secondOfDay(start), false);
  const int64_t day = localDayStart(start, 0);
  if (day == localDayStart(now, 0)) return "today " + t;
  if (day == localDayStart(now, 1)) return "tomorrow " + t;
  return std::string(kWeekdays[localTime(start).tm_wday]) + " " + t;
}

int parseTimeOfDay(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && isSpaceByte(text[i])) ++i;
  // Moves `i` past at most `most` digits and gives their value and count. A third digit is left
  // for the next check: "123:00" fails where the colon should be.
  auto digits = [&](size_t most) {
    int v = 0;
    size_t k = 0;
    while (k < most && i < n && isDigit(text[i])) v = v * 10 + (text[i++] - '0'), ++k;
    return std::pair{v, k};
  };
  auto [h, hd] = digits(2);
  if (hd == 0 || i >= n || text[i] != ':') return -1;
  ++i;
  auto [m, md] = digits(2);
  if (md != 2) return -1;
  int s = 0;
  if (i < n && text[i] == ':') {
    ++i;
    auto [sv, sd] = digits(2);
    if (sd != 2) return -1;
    s = sv;
  }
  while (i < n && isSpaceByte(text[i])) ++i;
  if (i < n) {
    const char first = lowerAscii(text[i]);
    if (first != 'a' && first != 'p') return -1;
    std::string word;
    for (; i < n; ++i)
      if (!isSpaceByte(text[i])) word += lowerAscii(text[i]);
    static const std::set<std::string> kForms = {"am", "pm", "a.m.", "p.m.", "a.m", "p.m", "am.", "pm."};
    if (!kForms.count(word)) return -1;
    if (h < 1 || h > 12) return -1;
    // 12 am is hour 0 and 12 pm hour 12, hence the remainder. "9:30 pm" gives hour 21, so 77400.
    h = h % 12 + (first == 'p' ? 12 : 0);
  }
  if (h > 23 || m > 59 || s > 59) return -1;
  return h * 3600 + m * 60 + s;
}

bool parseDate(std::string_view text, int& year, int& month, int& day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i = 0; i < 10; ++i)
    if (i != 4 && i != 7 && !isDigit(text[i])) return false;
  auto num = [&](size_t from, size_t count) {
    int v = 0;
    for (size_t i = from; i < from + count; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  year = y;
  month = m;
  day = d;
  return true;
}

std::tm localTime(int64_t t) {
  std::tm tm{};
  const std::time_t tt = static_cast<std::time_t>(t);
  if (!localtime_r(&tt, &tm)) tm = std::tm{};
  return tm;
}

int64_t makeLocalTime(int year, int month0, int64_t day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month0;
  tm.tm_mday = static_cast<int>(std::clamp<int64_t>(day, -1000000, 1000000));
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime find out whether daylight saving applies; a fixed 0 would put summer times an
  // hour off.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

int64_t localDayStart(int64_t t, int64_t days) {
  const std::tm tm = localTime(t);
  return makeLocalTime(tm.tm_year + 1900, tm.tm_mon, tm.tm_mday + days, 0, 0, 0);
}

int secondOfDay(int64_t t) {
  const std::tm tm = localTime(t);
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

bool onChosenDay(const json& obj, int64_t t) {
  const json* s = scheduleOf(obj);
  if (!s) return true;
  auto days = s->find("days");
  if (days == s->end() || !days->is_array() || days->empty()) return true;
  const int wday = localTime(t).tm_wday;
  // An empty list means no filter, but a list without a single number matches no day. Days count
  // from Sunday as 0, like tm_wday.
  for (const json& d : *days) {
    if (!d.is_number()) continue;
    if (truncated(d.get<double>()) == wday) return true;
  }
  return false;
}

bool inRunWindow(const json& obj, int64_t t) {
  int y = 0, m = 0, d = 0;
  if (!startDateOf(obj, y, m, d)) return true;
  if (t < makeLocalTime(y, m - 1, d, 0, 0, 0)) return false;
  const int64_t runDays = truncated(jsonNumOrText(obj, "runDays", 0));
  if (runDays == 0) return true;
  // The end is the midnight after the last day and lies outside the window: 3 days from 2025-03-10
  // run until just before 2025-03-13 00:00. With a negative runDays nothing is inside.
  return t < makeLocalTime(y, m - 1, d + runDays, 0, 0, 0);
}

std::string runWindowEndText(const json& obj) {
  int y = 0, m = 0, d = 0;
  if (!startDateOf(obj, y, m, d)) return {};
  const int64_t runDays = truncated(jsonNumOrText(obj, "runDays", 0));
  if (runDays == 0) return {};
  // The start date counts as day one, hence the - 1: 5 days from 2025-03-10 end on Mar 14. Noon
  // keeps a clock change near midnight from moving the date.
  const std::tm last = localTime(makeLocalTime(y, m - 1, d + runDays - 1, 12, 0, 0));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %s %d, %d", kWeekdays[last.tm_wday], kMonths[last.tm_mon], last.tm_mday,
                last.tm_year + 1900);
  return buf;
}

bool isEveryMode(const json& obj) {
  const json* s = scheduleOf(obj);
  return s && jsonStr(*s, "mode") == "every";
}

std::vector<int> daySlots(const json& obj) {
  const json* sp = scheduleOf(obj);
  const json s = sp ? *sp : json::object();
  std::vector<int> slots;
  if (jsonStr(s, "mode") == "every") {
    double every = jsonNumOrText(s, "every", 30);
    if (every == 0) every = 30;
    const int64_t step = std::max<int64_t>(truncated(every), 1) * 60;
    const int from = std::max(parseTimeOfDay(jsonStr(s, "from")), 0);
    int to = parseTimeOfDay(jsonStr(s, "to"));
    // The span does not cross midnight: 22:00 to 06:00 becomes 22:00 to the day's end, so every 30
    // minutes gives 22:00, 22:30, 23:00 and 23:30.
    if (to < 0 || to <= from) to = 86399;
    for (int64_t t = from; t <= to && slots.size() < 1440; t += step) slots.push_back(static_cast<int>(t));
    return slots;
  }
  auto times = s.find("times");
  if (times == s.end() || !times->is_array()) return slots;
  // The set sorts, as firstSlotAfter needs, and drops doubles: "9:30" and "09:30 am" leave one
  // slot, 34200.
  std::set<int> seen;
  for (const json& t : *times) {
    if (!t.is_string()) continue;
    const int v = parseTimeOfDay(t.get<std::string>());
    if (v >= 0) seen.insert(v);
  }
  return {seen.begin(), seen.end()};
}

int64_t nextScheduledStart(const json& obj, int64_t after) {
  if (!obj.is_object() || !jsonBool(obj, "enabled", false)) return 0;
  const std::vector<int> slots = daySlots(obj);
  if (slots.empty()) return 0;
  int y = 0, m = 0, d = 0;
  const bool dated = startDateOf(obj, y, m, d);
  const int64_t runDays = truncated(jsonNumOrText(obj, "runDays", 0));
  const int64_t first = dated ? makeLocalTime(y, m - 1, d, 0, 0, 0) : 0;
  // These bounds must stay the same as those in inRunWindow. A window that opens after the dates
  // searched gives 0.
  const int64_t end = dated && runDays != 0 ? makeLocalTime(y, m - 1, d + runDays, 0, 0, 0) : 0;
  return firstSlotAfter(obj, slots, after, [&](int64_t t) {
    if (dated && t < first) return false;
    if (dated && runDays != 0 && t >= end) return false;
    return true;
  });
}

int64_t nextBreakDue(const json& brk, int64_t after, int64_t lastRun) {
  if (!brk.is_object() || !jsonBool(brk, "enabled", false)) return 0;
  auto clips = brk.find("clips");
  if (clips == brk.end() || !clips->is_array()) return 0;
  // A clip is left out only when "enabled" is the boolean false; a missing key or another type
  // counts as on. clipsTotalLength uses the same test.
  const bool anyClip = std::any_of(clips->begin(), clips->end(), [](const json& c) {
    return !(c.is_object() && c.contains("enabled") && c["enabled"].is_boolean() && !c["enabled"].get<bool>());
  });
  if (!anyClip) return 0;
  const json* sp = scheduleOf(brk);
  const json s = sp ? *sp : json::object();
  if (jsonStr(s, "mode") == "every" && lastRun > 0) {
    double every = jsonNumOrText(s, "every", 30);
    if (every == 0 || !std::isfinite(every)) every = 30;
    if (every < 1) every = 1;
    // Counts from the last run, not from the day's slots: a 15-minute break last run at 12:07 is
    // due at 12:22. Unlike in daySlots, fractions count, so 1.5 gives 90 seconds.
    const int64_t candidate = lastRun + static_cast<int64_t>(std::trunc(std::min(every * 60, kHugeSeconds)));
    const int from = std::max(parseTimeOfDay(jsonStr(s, "from")), 0);
    int to = parseTimeOfDay(jsonStr(s, "to"));
    if (to < 0 || to <= from) to = 86399;
    const int sod = secondOfDay(candidate);
    // The candidate is not compared with `after`, so it may already be past.
    if (from <= sod && sod <= to && onChosenDay(brk, candidate)) return candidate;
    // Outside the hours or days, the slots take over from the candidate on. With hours 08:00 to
    // 20:00, 30 minutes and a last run at 19:50, the candidate is 20:20, so the next start is
    // 08:00 on the next chosen day.
    after = std::max(after, candidate);
  }
  const std::vector<int> slots = daySlots(brk);
  if (slots.empty()) return 0;
  return firstSlotAfter(brk, slots, after, [](int64_t) { return true; });
}

double clipPlayLength(const json& clip) {
  double d = mediaLength(jsonNumOrText(clip, "duration", 0));
  if (!(d > 0)) return 0;
  const double in = mediaLength(jsonNumOrText(clip, "trimIn", 0));
  const double out = mediaLength(jsonNumOrText(clip, "trimOut", 0));
  // A "trimOut" not after "trimIn" is ignored. Of 300 seconds, in 10 and out 60 leave 50, while in
  // 10 and out 5 leave 290.
  if (out > in) d = std::min(d, out);
  return std::max(d - in, 0.0);
}

double clipsTotalLength(const json& clips, bool* unknown) {
  if (unknown) *unknown = false;
  if (!clips.is_array()) return 0;
  double total = 0;
  for (const json& c : clips) {
    if (c.is_object() && c.contains("enabled") && c["enabled"].is_boolean() && !c["enabled"].get<bool>()) continue;
    const double len = clipPlayLength(c);
    // A clip trimmed down to nothing also counts as unknown, since both cases come back as 0.
    if (len > 0) total += len;
    else if (unknown) *unknown = true;
  }
  return total;
}

double jsonNumOrText(const json& obj, std::string_view key, double fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(std::string(key));
  if (it == obj.end()) return fallback;
  if (it->is_number()) return it->get<double>();
  // atof stops at the first character that does not fit, so "30 min" gives 30. It also reads "inf"
  // and "nan", so callers must expect values that are not finite.
  if (it->is_string()) return std::atof(it->get_ref<const std::string&>().c_str());
  return fallback;
}

}  // namespace tavonel::playout
