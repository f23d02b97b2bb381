/*
 * Builds the lock from a busy flag under a mutex and condition variable, so the mutex is held just
 * to test or change the flag, not for the whole hold. A guard reads the clock before and after
 * locking; its destructor clears the flag, then reports from those two readings and a third.
 */
#include "raster/gpu_lock.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "sys/lines.h"

namespace raster {

namespace {
std::mutex g_mu;
std::condition_variable g_cv;
bool g_busy = false;
std::atomic<sys::Clock*> g_clock{nullptr};
std::atomic<void (*)(const std::string&)> g_sink{nullptr};

sys::Clock& clock() {
  sys::Clock* c = g_clock.load();
  return c ? *c : sys::realClock();
}

void releaseBusy() {
  {
    std::lock_guard lk(g_mu);
    g_busy = false;
  }
  // One wake is enough, as a single waiter can take the flag.
  g_cv.notify_one();
}

// Drops the fraction: 40.9 ms, over the limit, prints as 40.
uint64_t wholeMs(sys::Nanos d) { return static_cast<uint64_t>(d.count() / 1000000); }
}  // namespace

void set_gpu_lock_clock(sys::Clock* c) { g_clock = c; }
void set_gpu_lock_report_sink(void (*sink)(const std::string&)) { g_sink = sink; }

void gpu_lock() {
  std::unique_lock lk(g_mu);
  // Rechecked on each wake, since another thread may have taken the flag first. Not recursive: a
  // second call from the holder waits forever.
  g_cv.wait(lk, [] { return !g_busy; });
  g_busy = true;
}

void gpu_unlock(const GpuTicket& t) {
  releaseBusy();
  report_gpu_lock(t.file, t.line, t.asking, t.getting);
}

std::string gpu_lock_report_text(const char* file, uint32_t line, sys::Nanos waited, sys::Nanos held) {
  constexpr sys::Nanos kLimit = std::chrono::milliseconds(40);
  // A negative duration would wrap to a huge number in wholeMs().
  if (waited < sys::Nanos(0)) waited = sys::Nanos(0);
  if (held < sys::Nanos(0)) held = sys::Nanos(0);
  if (waited <= kLimit && held <= kLimit) return {};
  return std::string("GPU lock at ") + file + ":" + std::to_string(line) + ": waited " + std::to_string(wholeMs(waited)) +
         " ms, held " + std::to_string(wholeMs(held)) + " ms\n";
}

void report_gpu_lock(const char* file, uint32_t line, sys::Instant asking, sys::Instant getting) {
  std::string text = gpu_lock_report_text(file, line, getting - asking, clock().now() - getting);
  if (text.empty()) return;
  if (auto sink = g_sink.load()) sink(text);
  else sys::writeAll(2, text.data(), text.size());
}

GpuGuard::GpuGuard(const char* file, uint32_t line) {
  t_.file = file;
  t_.line = line;
  t_.asking = clock().now();
  gpu_lock();
  t_.getting = clock().now();
}

GpuGuard::~GpuGuard() { gpu_unlock(t_); }

}  // namespace raster
