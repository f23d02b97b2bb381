#include "sys/clock.h"

#include <time.h>

namespace sys {

// One absolute wait: the kernel's timers wake within tens of microseconds of the instant, so yielding
// the last stretch away, as a coarse timer would need, only burns a core on every paced frame.
Instant RealClock::sleepUntil(Instant deadline) {
  for (;;) {
    const Instant t = std::chrono::steady_clock::now();
    if (t >= deadline) return t;
    const auto ns = deadline.time_since_epoch().count();
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  }
}

double RealClock::wallMs() const {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

RealClock& realClock() {
  static RealClock c;
  return c;
}

}  // namespace sys
