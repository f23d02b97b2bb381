/*
 * Gives the GPU to one holder at a time and reports long waits and holds. GpuGuard and the FFmpeg
 * callbacks share one busy flag, note the times around gpu_lock, and report after the flag is
 * released.
 */
#include "main/gpu_lock.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "sys/lines.h"

namespace engine {
namespace main {

namespace {
std::mutex g_mu;
std::condition_variable g_cv;
// A flag, not a mutex held throughout, so the release may come from another thread than the
// acquire.
bool g_busy = false;
std::atomic<sys::Clock*> g_clock{nullptr};
std::atomic<void (*)(const std::string&)> g_sink{nullptr};

std::mutex g_ffmpegMu;
// One slot is enough, because only the current holder of the busy flag fills it.
std::optional<std::pair<sys::Instant, sys::Instant>> g_ffmpegSlot;

sys::Clock& clock() {
  sys::Clock* c = g_clock.load();
  return c ? *c : sys::realClock();
}

void releaseBusy() {
  {
    std::lock_guard lk(g_mu);
    g_busy = false;
  }
  g_cv.notify_one();
}

uint64_t wholeMs(sys::Nanos d) { return static_cast<uint64_t>(d.count() / 1000000); }
}  // namespace

void set_gpu_lock_clock(sys::Clock* c) { g_clock = c; }
void set_gpu_lock_report_sink(void (*sink)(const std::string&)) { g_sink = sink; }

// Not recursive: a thread that asks again while holding waits forever.
void gpu_lock() {
  std::unique_lock lk(g_mu);
  g_cv.wait(lk, [] { return !g_busy; });
  g_busy = true;
}

void gpu_unlock(const GpuTicket& t) {
  // Released first, so writing the report does not lengthen the hold.
  releaseBusy();
  report_gpu_lock(t.file, t.line, t.asking, t.getting);
}

std::string gpu_lock_report_text(const char* file, uint32_t line, sys::Nanos waited, sys::Nanos held) {
  constexpr sys::Nanos kLimit = std::chrono::milliseconds(40);
  // A negative span would become a huge number in wholeMs's unsigned cast.
  if (waited < sys::Nanos(0)) waited = sys::Nanos(0);
  if (held < sys::Nanos(0)) held = sys::Nanos(0);
  // Exactly 40 ms stays silent; 40.9 ms is reported, but printed as 40.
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

void ffmpeg_gpu_lock(void*) {
  sys::Instant asking = clock().now();
  gpu_lock();
  sys::Instant getting = clock().now();
  std::lock_guard lk(g_ffmpegMu);
  g_ffmpegSlot = std::make_pair(asking, getting);
}

void ffmpeg_gpu_unlock(void*) {
  std::optional<std::pair<sys::Instant, sys::Instant>> pair;
  {
    // Taken before the release, after which the next FFmpeg holder may store its own times.
    std::lock_guard lk(g_ffmpegMu);
    pair = std::exchange(g_ffmpegSlot, std::nullopt);
  }
  releaseBusy();
  if (pair) report_gpu_lock("FFmpeg D3D11VA", 0, pair->first, pair->second);
}

GpuGuard::GpuGuard(const char* file, uint32_t line) {
  t_.file = file;
  t_.line = line;
  t_.asking = clock().now();
  gpu_lock();
  t_.getting = clock().now();
}

GpuGuard::~GpuGuard() { gpu_unlock(t_); }

}  // namespace main

namespace timing {
sys::Instant sleep_until(sys::Instant deadline) { return sys::realClock().sleepUntil(deadline); }
}  // namespace timing

}  // namespace engine
