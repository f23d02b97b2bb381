#pragma once
// The process-wide GPU lock.
//
// Every use of the engine's shared device runs under one lock. The lock measures itself: a wait
// or a hold longer than 40 ms is reported on standard error with the place that took it, after the lock
// has been released so a slow report never lengthens a hold.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "sys/clock.h"

namespace raster {

struct GpuTicket {
  const char* file = "";
  uint32_t line = 0;
  sys::Instant asking{};
  sys::Instant getting{};
};

void gpu_lock();
void gpu_unlock(const GpuTicket& ticket);
// Writes the report line for a slow wait or hold to standard error (nothing when both are within 40 ms).
void report_gpu_lock(const char* file, uint32_t line, sys::Instant asking, sys::Instant getting);
// The report line (with its line feed) for given waited and held durations, or empty when within bounds.
std::string gpu_lock_report_text(const char* file, uint32_t line, sys::Nanos waited, sys::Nanos held);

// The clock the lock measures with; tests replace it with a fake one.
void set_gpu_lock_clock(sys::Clock* clock);
// Where reports go (standard error by default); tests capture them.
void set_gpu_lock_report_sink(void (*sink)(const std::string&));

// Holds the GPU lock for a scope, with its place in the source.
class GpuGuard {
 public:
  GpuGuard(const char* file, uint32_t line);
  ~GpuGuard();
  GpuGuard(const GpuGuard&) = delete;
  GpuGuard& operator=(const GpuGuard&) = delete;

 private:
  GpuTicket t_;
};
#define ENGINE_GPU_GUARD() ::raster::GpuGuard engine_gpu_guard_(__FILE__, __LINE__)

}  // namespace raster
