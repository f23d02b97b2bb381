#pragma once
// The playout tests run in one fixed time zone with daylight saving (Europe/Berlin: clocks go forward
// on 2025-03-30 at 02:00 and back on 2025-10-26 at 03:00), whatever the machine's own zone is.
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace playout_test {

inline const bool kZonePinned = [] {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return true;
}();

// Seconds since 1970 of a local wall-clock time.
inline int64_t local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace playout_test
