// Usage figures: the arithmetic on a /proc of the test's own making (a new child counted from its
// second sample, a reused id skipped, clamping, the 1 s throttle), the real /proc with an engine that
// has children, and the graphics figures of a machine without counters.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/shell/file_worker.h"
#include "app/shell/usage.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"

using tavonel::platform::CpuUsage;

namespace {

struct FakeProc {
  std::filesystem::path root;
  void system(uint64_t user, uint64_t idle) {
    std::ofstream(root / "stat") << "cpu  " << user << " 0 0 " << idle << " 0 0 0 0 0 0\ncpu0 1 2 3 4\n";
  }
  void process(int pid, int ppid, uint64_t utime, uint64_t stime) {
    std::filesystem::create_directories(root / std::to_string(pid));
    std::ofstream(root / std::to_string(pid) / "stat")
        << pid << " (odd name) with) R " << ppid << " 1 1 0 -1 0 0 0 0 0 " << utime << " " << stime << " 0 0 20 0 1 0\n";
  }
};

}  // namespace

TEST(CpuUsage, FiguresFromTheSecondSampleWithChildrenCountedOnceSeenTwice) {
  systest::TempFolder t;
  FakeProc p{t.path};
  const int self = static_cast<int>(::getpid());
  const int engine = 4000000;
  p.system(1000, 1000);
  p.process(self, 1, 10, 0);
  p.process(engine, self, 100, 0);
  p.process(engine + 1, engine, 50, 0);  // an ffmpeg child of the engine
  p.process(engine + 9, 1, 999, 0);      // not ours
  CpuUsage s;
  s.procRoot = t.path.string();

  sampleCpuUsage(s, engine, 5000);
  EXPECT_EQ(s.programPercent, -1);
  EXPECT_EQ(s.systemPercent, -1);
  EXPECT_EQ(s.processTimes.size(), 3u);

  // 500 ms later nothing is read again.
  p.system(2000, 2000);
  sampleCpuUsage(s, engine, 5500);
  EXPECT_EQ(s.lastTotal, 2000u);

  // One second on: total +1000, idle +500; the program +10, the engine +100, the child +40, and a
  // new child +300 that only counts from its next sample.
  p.process(self, 1, 20, 0);
  p.process(engine, self, 150, 50);
  p.process(engine + 1, engine, 90, 0);
  p.process(engine + 2, engine, 300, 0);
  p.system(1500, 1500);
  sampleCpuUsage(s, engine, 6000);
  EXPECT_EQ(s.systemPercent, 50);
  EXPECT_EQ(s.programPercent, 15);  // (10 + 100 + 40) / 1000
  EXPECT_EQ(s.processTimes.count(engine + 2), 1u);

  // The child now counts; a reused id whose time went down is skipped; the engine gone leaves the
  // program alone.
  p.system(2500, 1500);
  p.process(engine + 2, engine, 400, 0);
  p.process(engine + 1, engine, 5, 0);
  sampleCpuUsage(s, engine, 7000);
  EXPECT_EQ(s.systemPercent, 100);
  EXPECT_EQ(s.programPercent, 10);  // (0 + 0 + 100) / 1000
  p.system(3500, 1500);
  p.process(self, 1, 3000, 0);  // more than the whole span: shown as 100
  sampleCpuUsage(s, 0, 8000);
  EXPECT_EQ(s.programPercent, 100);
  EXPECT_EQ(s.processTimes.size(), 1u);
}

TEST(CpuUsage, RealProcessesWatchTheEngineAndItsChildren) {
  const std::string sh = sys::findProgram("sh");
  auto engine = sys::spawn({sh, "-c", "sleep 30 & sleep 30 & wait"});
  ASSERT_TRUE(engine);
  const int pid = (*engine)->pid();
  // The shell starts its children right away; give a loaded machine time.
  std::vector<int> kids;
  CpuUsage s;
  for (int i = 0; i < 200 && s.processTimes.size() < 4; ++i) {
    s.lastSample = 0;
    sampleCpuUsage(s, pid, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(s.processTimes.size(), 4u);  // us, the engine and its two children
  EXPECT_EQ(s.processTimes.count(pid), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  s.lastSample = 1;
  sampleCpuUsage(s, pid, 1200);
  EXPECT_GE(s.systemPercent, 0);
  EXPECT_GE(s.programPercent, 0);
  EXPECT_EQ(tavonel::platform::processCpuTime("/proc", 0), 0u);
}

// The program's sampler while /proc does not answer (its "stat" a pipe nobody writes yet): the frame's
// call returns at once and keeps returning while the scan waits, and the figures come once it answered.
TEST(CpuUsage, TheProgramsSamplerNeverWaitsForProc) {
  systest::TempFolder t;
  FakeProc p{t.path};
  p.process(static_cast<int>(::getpid()), 1, 10, 0);
  const std::filesystem::path stat = t.path / "stat";
  ASSERT_EQ(::mkfifo(stat.c_str(), 0600), 0);
  CpuUsage& s = tavonel::platform::cpuUsage();
  s.procRoot = t.path.string();
  uint64_t now = 5000;
  auto frames = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3; ++i) sampleCpuUsage(s, 0, now += 1000);
  });
  const bool wentOn = frames.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // /proc answers: the first scan reads its baseline; the next ones read a plain file.
  {
    const int fd = ::open(stat.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string line = "cpu  1000 0 0 1000 0 0 0 0 0 0\n";
    EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
  }
  frames.wait();
  EXPECT_TRUE(wentOn) << "the frame waited for /proc";
  ASSERT_TRUE(s.files && s.files->drain(20000)) << "the first scan ends";
  std::filesystem::remove(stat);
  p.system(1500, 1500);
  p.process(static_cast<int>(::getpid()), 1, 110, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (s.systemPercent < 0 && std::chrono::steady_clock::now() < until) {
    sampleCpuUsage(s, 0, now += 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(s.systemPercent, 50);
  EXPECT_EQ(s.programPercent, 10);  // 100 of 1000
  s.procRoot = "/proc";
}

TEST(GpuMemoryUsage, UnavailableWithoutCountersAndTriedOnce) {
  tavonel::platform::GpuMemoryUsage g;
  sampleGpuMemory(g, 0, 1000);
  EXPECT_TRUE(g.initTried);
  EXPECT_EQ(g.usedPercent, -1);
  EXPECT_EQ(tavonel::platform::gpuMemoryText(g), "GPU Mem: unavailable");
  g.initTried = true;
  sampleGpuMemory(g, 0, 3000);
  EXPECT_EQ(g.usedPercent, -1);
  EXPECT_EQ(tavonel::platform::cpuUsageText(CpuUsage{}), "CPU Tavonel: -- (PC --)");
}
