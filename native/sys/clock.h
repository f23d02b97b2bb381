#pragma once
// Time as the frame loop, schedulers and real-time threads read it. Everything that paces or measures
// goes through a Clock so tests can run it on a FakeClock; code that reads the monotonic clock itself
// reads realClock(), the one monotonic clock (the copies check keeps it so in the main program and the
// card layer).
#include <atomic>
#include <chrono>
#include <cstdint>

namespace sys {

using Instant = std::chrono::steady_clock::time_point;
using Nanos = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Returns once now() has reached the deadline, with the instant it returned at.
  virtual Instant sleepUntil(Instant deadline) = 0;
  // Milliseconds since the Unix epoch, for wall-clock stamps.
  virtual double wallMs() const = 0;

  // now() as a count, for times kept as numbers: milliseconds (to the nanosecond), or nanoseconds.
  double nowMs() const { return std::chrono::duration<double, std::milli>(now().time_since_epoch()).count(); }
  int64_t nowNs() const { return std::chrono::duration_cast<Nanos>(now().time_since_epoch()).count(); }
};

// The monotonic clock. sleepUntil is one absolute wait for the deadline, on the clock now() reads.
class RealClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  Instant sleepUntil(Instant deadline) override;
  double wallMs() const override;
};

RealClock& realClock();

// A clock that moves only when told; sleepUntil jumps straight to the deadline.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Instant start = Instant{} + std::chrono::hours(1)) : ns_(start.time_since_epoch().count()) {}
  Instant now() const override { return Instant(Nanos(ns_.load())); }
  Instant sleepUntil(Instant deadline) override {
    int64_t d = deadline.time_since_epoch().count();
    int64_t cur = ns_.load();
    while (cur < d && !ns_.compare_exchange_weak(cur, d)) {
    }
    return now();
  }
  double wallMs() const override { return 1.7e12 + static_cast<double>(ns_.load()) / 1e6; }
  void advance(Nanos d) { ns_ += d.count(); }

 private:
  std::atomic<int64_t> ns_;
};

}  // namespace sys
