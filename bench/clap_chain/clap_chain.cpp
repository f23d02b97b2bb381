// A channel's sound through a chain of four gain plug-ins hosted by the real engine: 20 s of 48 kHz
// stereo in 10 ms blocks at the pace of real sound, each block through the four slots' rings in turn
// (the mixer's own ring ports). Printed: the engine's CPU and ours per second of sound, and the delay
// the chain adds (found from a click), beside the same four gains applied here in process.
#include <poll.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/audio/plugin_ring.h"
#include "bench_cpu.h"
#include "protocol/sections.h"
#include "sys/process.h"
#include "sys/section.h"

namespace {

constexpr int kSlots = 4;
constexpr int kSeconds = 20;
constexpr uint32_t kBlock = 480;

// The engine's user and system seconds so far, from /proc.
double processCpu(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double user = 0, sys = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) user = std::stod(field);
    if (i == 15) sys = std::stod(field);
  }
  return (user + sys) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The user and system seconds of the engine's threads named `name` (its plug-ins' processing threads).
double threadsCpu(int pid, const std::string& name) {
  double total = 0;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(folder.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(folder + "/" + e->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || stat.substr(open + 1, close - open - 1) != name) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double user = 0, sys = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) user = std::stod(field);
      if (i == 15) sys = std::stod(field);
    }
    total += (user + sys) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  if (d) closedir(d);
  return total;
}

std::string lineFrom(int fd) {
  std::string line;
  char c;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0 || read(fd, &c, 1) != 1) return line;
    if (c == '\n') return line;
    line += c;
  }
}

// The value of "key":"..." in an event line.
std::string field(const std::string& line, const std::string& key) {
  const std::string mark = "\"" + key + "\":\"";
  size_t at = line.find(mark);
  if (at == std::string::npos) return {};
  at += mark.size();
  std::string out;
  for (size_t i = at; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    out += line[i];
  }
  return out;
}

}  // namespace

int main() {
  sys::SpawnOptions o;
  o.in = sys::Stdio::Pipe;
  o.out = sys::Stdio::Pipe;
  o.err = sys::Stdio::Null;
  auto engine = sys::spawn({sys::exeFolder() + "/tavonel-engine", "--width", "16", "--height", "16", "--shm",
                            "tvn-bench-clap-" + std::to_string(getpid())},
                           o);
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error.c_str());
    return 1;
  }
  const int in = (*engine)->stdinFd(), out = (*engine)->stdoutFd();
  lineFrom(out);  // ready
  // What the engine spends with no plug-in open, to tell the host's share from the rest.
  const double idle0 = processCpu((*engine)->pid());
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double idleCpu = (processCpu((*engine)->pid()) - idle0) / 5;
  const std::string gain = sys::exeFolder() + "/clap-fixtures/gain.clap";
  std::vector<std::unique_ptr<tavonel::platform::PluginRingPort>> chain;
  for (int i = 0; i < kSlots; ++i) {
    const std::string cmd = "{\"cmd\":\"plugin_open\",\"slot\":\"bench-" + std::to_string(i) + "\",\"path\":\"" + gain +
                            "\",\"id\":\"org.tavonel.test.gain\"}\n";
    (void)!write(in, cmd.data(), cmd.size());
    std::string l;
    while ((l = lineFrom(out)).find("\"plugin_") == std::string::npos && !l.empty()) {
    }
    if (l.find("plugin_opened") == std::string::npos) {
      std::fprintf(stderr, "open failed: %s\n", l.c_str());
      return 1;
    }
    chain.push_back(std::make_unique<tavonel::platform::PluginRingPort>(field(l, "os_name"), 768064));
  }

  // A quiet tone with one click at the start of second 2, to find the delay by.
  auto sample = [](uint64_t f) {
    if (f == 96000) return 0.9f;
    return static_cast<float>(0.01 * std::sin(2 * M_PI * 440.0 * static_cast<double>(f) / 48000.0));
  };
  std::vector<float> block(kBlock * 2);
  int64_t clickAt = -1;
  const double engine0 = processCpu((*engine)->pid()), ours0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double threads0 = threadsCpu((*engine)->pid(), "plugin"), watch0 = threadsCpu((*engine)->pid(), "plugin-watch");
  auto next = std::chrono::steady_clock::now();
  uint64_t frame = 0;
  for (int step = 0; step < kSeconds * 100; ++step) {
    for (uint32_t i = 0; i < kBlock; ++i) block[i * 2] = block[i * 2 + 1] = sample(frame + i);
    for (auto& port : chain) port->process(block.data(), kBlock);
    for (uint32_t i = 0; i < kBlock && clickAt < 0; ++i)
      if (std::fabs(block[i * 2]) > 1.0f) clickAt = static_cast<int64_t>(frame + i) - 96000;
    frame += kBlock;
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
  const double engineCpu = processCpu((*engine)->pid()) - engine0;
  const double threadCpu = threadsCpu((*engine)->pid(), "plugin") - threads0;
  const double watchCpu = threadsCpu((*engine)->pid(), "plugin-watch") - watch0;
  const double oursCpu = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ours0;
  uint32_t lag = 0;
  for (auto& port : chain) lag += port->takeLag();

  // A writer that does not wake the engine: how long its blocks wait for the first slot's thread, which
  // looks again on its own at least every millisecond.
  std::vector<double> unwoken;
  if (auto ring = sys::openSection(chain[0]->section(), 768064, true)) {
    sys::Section& s = **ring;
    for (int i = 0; i < 40; ++i) {
      const uint32_t w = s.load32(16), done = s.load32(24);
      s.store32(16, w + (256 - (w - s.load32(20)) % 256));  // whatever is in the ring: only the wait counts
      const auto from = std::chrono::steady_clock::now();
      // The engine wakes a reader of its output counter once the block is out: no spinning here, which
      // would take the core from the very thread that is timed.
      while (s.load32(24) == done && std::chrono::steady_clock::now() - from < std::chrono::seconds(1))
        s.wait32(24, done, std::chrono::milliseconds(100));
      unwoken.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count());
      // Pauses that fall at different points of the thread's millisecond.
      std::this_thread::sleep_for(std::chrono::microseconds(5000 + (i * 370) % 1000));
    }
  }
  std::sort(unwoken.begin(), unwoken.end());

  // The peer: the same four gains of two on the same sound, in process.
  const double peer0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  volatile float sink = 0;
  for (uint64_t f = 0; f < uint64_t(kSeconds) * 48000; f += kBlock) {
    for (uint32_t i = 0; i < kBlock; ++i) block[i * 2] = block[i * 2 + 1] = sample(f + i);
    for (int s = 0; s < kSlots; ++s)
      for (float& v : block) v *= 2.0f;
    sink = sink + block[0];
  }
  const double peerCpu = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - peer0;

  // The floor the host's waiting sets: one thread that does nothing but wait out the bound, with the
  // host's own call, on a word nobody changes, as the engine's ring watch must however many slots are
  // open. What it costs is the machine's price of a timed wait, paid a thousand times a second.
  double floorCpu = -1;
  if (auto idle = sys::createSection("tvn-bench-clap-floor-" + std::to_string(getpid()), 4096)) {
    std::atomic<bool> floorStop{false};
    const double floor0 = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::thread waiter([&] {
      while (!floorStop.load()) (*idle)->wait32(0, 0, protocol::kPluginWaitBound);
    });
    std::this_thread::sleep_for(std::chrono::seconds(5));
    floorCpu = (bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - floor0) / 5;
    floorStop = true;
    waiter.join();
  }

  (void)!write(in, "{\"cmd\":\"quit\"}\n", 15);
  (*engine)->waitFor(std::chrono::seconds(10));
  std::printf("four gain plug-ins through the engine's rings, %d s of 48 kHz stereo (lag reports %u), load %.1f\n",
              kSeconds, lag, bench::loadAverage());
  std::printf("  engine CPU per second of sound   %.3f %% of one core (idle engine %.3f %%)\n",
              100 * engineCpu / kSeconds, 100 * idleCpu);
  std::printf("  plug-in threads per second       %.3f %% of one core (the engine less its idle work: %.3f %%)\n",
              100 * threadCpu / kSeconds, 100 * (engineCpu / kSeconds - idleCpu));
  std::printf("  their ring watch per second       %.3f %% of one core\n", 100 * watchCpu / kSeconds);
  std::printf("  mixer side CPU per second        %.3f %% of one core\n", 100 * oursCpu / kSeconds);
  std::printf("  added delay                      %lld frames (%.1f ms)\n", static_cast<long long>(clickAt),
              clickAt / 48.0);
  if (!unwoken.empty())
    std::printf("  a write nobody woke it for       served after median %.2f ms, worst %.2f ms\n",
                unwoken[unwoken.size() / 2], unwoken.back());
  if (floorCpu >= 0)
    std::printf("one thread that only waits out the %lld us bound  %.3f %% of one core (the floor of the ring "
                "watch here)\n",
                static_cast<long long>(protocol::kPluginWaitBound.count()), 100 * floorCpu);
  std::printf("same gain in process (peer)        %.4f %% of one core, 0 frames delay\n", 100 * peerCpu / kSeconds);
  return 0;
}
