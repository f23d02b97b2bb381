#pragma once
// Time for the playout automation and the playlists page: how durations and times of day are
// written, how typed times and dates are read, how a break's or squeezeback's schedule becomes start
// times, and how long clips play.
//
//   writing        formatDuration "m:ss" / "h:mm:ss", formatTimeOfDay "HH:MM[:SS]", formatStartTime
//   reading        parseTimeOfDay (strict: H:MM[:SS] with an optional am/pm), parseDate "YYYY-MM-DD"
//   local days     localTime, makeLocalTime, localDayStart, secondOfDay, onChosenDay, inRunWindow,
//                  runWindowEndText
//   schedules      isEveryMode, daySlots, nextScheduledStart (squeezebacks), nextBreakDue (breaks)
//   clip lengths   clipPlayLength, clipsTotalLength, jsonNumOrText
//
// Points in time are whole seconds since 1970; times of day are seconds since local midnight. Local
// time comes from the C library with the daylight-saving flag left to the system, so the process's
// time zone (TZ) decides; nothing else here has state. Values outside any sensible range (huge
// numbers of days or minutes) are held to the range rather than overflowing.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::playout {

// "--:--" for a negative or not finite value; whole seconds as "m:ss" below an hour, else "h:mm:ss".
std::string formatDuration(double seconds);
// Rounded to the nearest second and brought into one day; "HH:MM" unless withSeconds is set or the
// seconds are not 0.
std::string formatTimeOfDay(double secondsSinceMidnight, bool withSeconds = false);
// "today HH:MM", "tomorrow HH:MM" or the weekday's abbreviation and the time.
std::string formatStartTime(int64_t start, int64_t now);

// Seconds since midnight of "9:30", "09:30:15", "9:30 pm", "9:30 P. M." ...; -1 when unreadable.
int parseTimeOfDay(std::string_view text);
// "YYYY-MM-DD" with a month 1..12 and a day 1..31 (a day past the month's end rolls over when used).
bool parseDate(std::string_view text, int& year, int& month, int& day);

// The local broken-down time of t (all zero when the system cannot convert it).
std::tm localTime(int64_t t);
// The moment of a local date and time. The day may run past the month's end and the hour, minute and
// second past theirs (they carry over); the system settles daylight saving, so on the day clocks go
// forward a time that does not exist lands after the change.
int64_t makeLocalTime(int year, int month0, int64_t day, int hour, int minute, int second);
// Local midnight `days` days after t's local date.
int64_t localDayStart(int64_t t, int64_t days);
// Local hour x 3600 + minute x 60 + second of t.
int secondOfDay(int64_t t);
// The weekday filter of obj's "schedule": no "days" (or none given) means every day.
bool onChosenDay(const nlohmann::json& obj, int64_t t);
// Whether t lies inside obj's "startDate" / "runDays" window; no readable start date: always.
bool inRunWindow(const nlohmann::json& obj, int64_t t);
// "Fri, Mar 14, 2025": the last day of a closed run window; empty when the window has no end.
std::string runWindowEndText(const nlohmann::json& obj);

// obj's "schedule" repeats every N minutes.
bool isEveryMode(const nlohmann::json& obj);
// The start times of one day, ascending (at most 1440 for an "every" schedule).
std::vector<int> daySlots(const nlohmann::json& obj);
// The first start of an enabled squeezeback strictly after `after` within eight days; 0 when none.
int64_t nextScheduledStart(const nlohmann::json& obj, int64_t after);
// When an enabled break with clips is next due after `after`; an every-N break counts from its last
// run (lastRun, 0 when none). 0 when none within eight days.
int64_t nextBreakDue(const nlohmann::json& brk, int64_t after, int64_t lastRun);

// Seconds a clip plays: its duration, cut at "trimOut" when that lies after "trimIn", less
// "trimIn"; 0 when no duration is known.
double clipPlayLength(const nlohmann::json& clip);
// The summed play length of the clips that are not switched off; `unknown` (when given) tells
// whether any of them has no known length.
double clipsTotalLength(const nlohmann::json& clips, bool* unknown = nullptr);
// A number member, or a text member read as a decimal number (0 when it does not begin with one);
// the fallback for any other member or a missing key.
double jsonNumOrText(const nlohmann::json& obj, std::string_view key, double fallback);

}  // namespace tavonel::playout
