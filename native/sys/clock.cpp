#include "sys/clock.h"

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cerrno>

namespace sys {

Instant RealClock::sleepUntil(Instant deadline) {
  using namespace std::chrono;
  for (;;) {
    Instant t = steady_clock::now();
    if (t >= deadline) return t;
    Nanos remaining = deadline - t;
    if (remaining <= microseconds(1500)) {
      sched_yield();
      continue;
    }
    Nanos nap = remaining - milliseconds(1);
    timespec ts{static_cast<time_t>(nap.count() / 1000000000), static_cast<long>(nap.count() % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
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

namespace {
std::atomic<int> g_startNiceness{0};
std::atomic<bool> g_tuned{false};
}  // namespace

void tuneProcess() {
  errno = 0;
  const int before = getpriority(PRIO_PROCESS, 0);
  g_startNiceness.store(errno == 0 ? before : 0);
  g_tuned.store(true);
  // Above-normal priority where we are allowed; an ordinary user usually is not, which is fine.
  setpriority(PRIO_PROCESS, 0, -5);
}

int startNiceness() {
  if (g_tuned.load()) return g_startNiceness.load();
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, 0);
  return errno == 0 ? now : 0;
}

}  // namespace sys
