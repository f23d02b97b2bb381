// The GPU lock's reports of slow waits and holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "raster/gpu_lock.h"

namespace {

std::mutex g_reportsMu;
std::vector<std::string> g_reports;
void captureReport(const std::string& s) {
  std::lock_guard lk(g_reportsMu);
  g_reports.push_back(s);
}

TEST(EngineGpuLock, ReportsOnlySlowWaitsAndHolds) {
  using std::chrono::milliseconds;
  using std::chrono::microseconds;
  struct Case {
    sys::Nanos waited, held;
    const char* text;
  };
  const Case cases[] = {
      {milliseconds(0), milliseconds(40), ""},
      {milliseconds(40), milliseconds(40), ""},
      {milliseconds(0), milliseconds(41), "GPU lock at f.rs:9: waited 0 ms, held 41 ms\n"},
      {milliseconds(1200), milliseconds(3), "GPU lock at f.rs:9: waited 1200 ms, held 3 ms\n"},
      {milliseconds(40) + microseconds(1), milliseconds(0), "GPU lock at f.rs:9: waited 40 ms, held 0 ms\n"},
      {milliseconds(-5), milliseconds(50), "GPU lock at f.rs:9: waited 0 ms, held 50 ms\n"},
  };
  for (auto& c : cases) EXPECT_EQ(raster::gpu_lock_report_text("f.rs", 9, c.waited, c.held), c.text);
}

TEST(EngineGpuLock, GuardMeasuresWaitAndHoldOnTheClock) {
  sys::FakeClock clock;
  raster::set_gpu_lock_clock(&clock);
  raster::set_gpu_lock_report_sink(&captureReport);
  g_reports.clear();
  {
    raster::GpuGuard g("a.cpp", 1);
    clock.advance(std::chrono::milliseconds(40));
  }
  EXPECT_TRUE(g_reports.empty());
  {
    raster::GpuGuard g("a.cpp", 2);
    clock.advance(std::chrono::milliseconds(41));
  }
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0], "GPU lock at a.cpp:2: waited 0 ms, held 41 ms\n");

  // A second holder waits for the first; its report counts the wait.
  g_reports.clear();
  std::atomic<bool> asked{false};
  std::thread second;
  {
    raster::GpuGuard g("a.cpp", 3);
    second = std::thread([&] {
      // The holder's own steps, so the asking instant is noted before the first holder lets go.
      raster::GpuTicket t{"a.cpp", 4, clock.now(), {}};
      asked = true;
      raster::gpu_lock();
      t.getting = clock.now();
      raster::gpu_unlock(t);
    });
    while (!asked) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock.advance(std::chrono::milliseconds(100));
  }
  second.join();
  // Reports are written after the lock is let go, so the two may come in either order.
  std::sort(g_reports.begin(), g_reports.end());
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0], "GPU lock at a.cpp:3: waited 0 ms, held 100 ms\n");
  EXPECT_EQ(g_reports[1], "GPU lock at a.cpp:4: waited 100 ms, held 0 ms\n");

  raster::set_gpu_lock_clock(nullptr);
  raster::set_gpu_lock_report_sink(nullptr);
}

}  // namespace
