#pragma once
// The scheduler's tests pin the process's time zone per case and put it back afterwards.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "app/services/playout/playout.h"

namespace scheduler_test {

struct Zone {
  std::optional<std::string> saved;
  explicit Zone(const char* tz) {
    if (const char* v = std::getenv("TZ")) saved = v;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~Zone() {
    if (saved) ::setenv("TZ", saved->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
};

// Seconds since 1970 of a local wall-clock time in the pinned zone.
inline int64_t local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return tavonel::playout::makeLocalTime(year, month - 1, day, hour, minute, second);
}

}  // namespace scheduler_test
