#include "app/shell/usage.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "app/shell/file_worker.h"

namespace tavonel::platform {

struct CpuScan {
  std::mutex m;
  CpuUsage state;     // the worker's copy: baseline and figures of the scans so far
  bool busy = false;  // a scan is queued or running
  bool fresh = false; // figures the frame has not taken yet
};

namespace {

// The fields of /proc/<pid>/stat after the command name, which may itself hold blanks and ")".
std::vector<std::string> statFields(const std::string& procRoot, int pid) {
  std::ifstream in(procRoot + "/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) return {};
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(text.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;  // [0] state, [1] ppid, ..., [11] utime, [12] stime
}

uint64_t number(const std::string& text) {
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// Idle (idle + iowait) and total time of all processors from the "cpu" line of /proc/stat.
bool systemTimes(const std::string& procRoot, uint64_t& idle, uint64_t& total) {
  std::ifstream in(procRoot + "/stat");
  std::string line;
  if (!in || !std::getline(in, line) || line.rfind("cpu ", 0) != 0) return false;
  std::istringstream fields(line.substr(4));
  std::vector<uint64_t> v;
  for (std::string f; fields >> f;) v.push_back(number(f));
  if (v.size() < 4) return false;
  idle = v[3] + (v.size() > 4 ? v[4] : 0);
  total = 0;
  // guest and guest_nice are already counted in user and nice.
  for (size_t i = 0; i < v.size() && i < 8; ++i) total += v[i];
  return true;
}

// The kernel lists each thread's children in /proc/<pid>/task/<tid>/children: a few small reads for the
// engine's threads instead of a stat file for every process on the machine, once a second. False where
// the kernel keeps no such lists.
bool childrenFromTasks(const std::string& procRoot, int parent, std::vector<int>& out) {
  std::error_code ec;
  bool listed = false;
  const std::filesystem::path tasks = std::filesystem::path(procRoot) / std::to_string(parent) / "task";
  for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path() / "children");
    if (!in) continue;
    listed = true;
    for (int pid = 0; in >> pid;)
      if (pid > 0) out.push_back(pid);
  }
  return listed;
}

std::vector<int> childrenOf(const std::string& procRoot, int parent) {
  std::vector<int> out;
  if (childrenFromTasks(procRoot, parent, out)) return out;
  out.clear();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const uint64_t pid = number(name);
    if (pid == 0 || pid > 0x7fffffff) continue;
    const auto f = statFields(procRoot, static_cast<int>(pid));
    if (f.size() > 1 && number(f[1]) == static_cast<uint64_t>(parent)) out.push_back(static_cast<int>(pid));
  }
  return out;
}

int32_t percent(double value) { return static_cast<int32_t>(std::clamp(value, 0.0, 100.0)); }

}  // namespace

uint64_t processCpuTime(const std::string& procRoot, int pid) {
  if (pid <= 0) return 0;
  const auto f = statFields(procRoot, pid);
  if (f.size() < 13) return 0;
  return number(f[11]) + number(f[12]);
}

namespace {

void scanCpuUsage(CpuUsage& s, int enginePid, uint64_t nowMs);

void sampleOffThread(CpuUsage& s, int enginePid, uint64_t nowMs) {
  if (!s.scan) s.scan = std::make_shared<CpuScan>();
  if (!s.files) s.files = std::make_shared<FileWorker>();
  CpuScan& scan = *s.scan;
  std::lock_guard<std::mutex> lock(scan.m);
  if (scan.fresh) {
    scan.fresh = false;
    s.programPercent = scan.state.programPercent;
    s.systemPercent = scan.state.systemPercent;
  }
  if (scan.busy || (s.lastSample != 0 && nowMs - s.lastSample < 1000)) return;
  scan.busy = true;
  scan.state.procRoot = s.procRoot;
  s.lastSample = nowMs;
  s.files->post([sc = s.scan, enginePid, nowMs] {
    // Scanned on a copy, so the frame never waits for more than the copy of two figures.
    CpuUsage state;
    {
      std::lock_guard<std::mutex> held(sc->m);
      state = sc->state;
    }
    scanCpuUsage(state, enginePid, nowMs);
    std::lock_guard<std::mutex> held(sc->m);
    sc->state = std::move(state);
    sc->busy = false;
    sc->fresh = true;
  });
}

}  // namespace

void sampleCpuUsage(CpuUsage& s, int enginePid, uint64_t nowMs) {
  if (s.offThread) {
    sampleOffThread(s, enginePid, nowMs);
    return;
  }
  if (s.lastSample != 0 && nowMs - s.lastSample < 1000) return;
  scanCpuUsage(s, enginePid, nowMs);
}

namespace {

void scanCpuUsage(CpuUsage& s, int enginePid, uint64_t nowMs) {
  if (s.lastSample != 0 && nowMs - s.lastSample < 1000) return;
  uint64_t idle = 0, total = 0;
  if (!systemTimes(s.procRoot, idle, total)) return;
  std::map<int, uint64_t> times;
  const int self = static_cast<int>(::getpid());
  times[self] = processCpuTime(s.procRoot, self);
  if (enginePid > 0) {
    times[enginePid] = processCpuTime(s.procRoot, enginePid);
    for (int child : childrenOf(s.procRoot, enginePid)) times[child] = processCpuTime(s.procRoot, child);
  }
  if (s.lastSample != 0 && total > s.lastTotal) {
    const double dTotal = static_cast<double>(total - s.lastTotal);
    const double dIdle = idle >= s.lastIdle ? static_cast<double>(idle - s.lastIdle) : 0.0;
    s.systemPercent = percent((1.0 - dIdle / dTotal) * 100.0 + 0.5);
    double sum = 0;
    for (const auto& [pid, t] : times) {
      const auto old = s.processTimes.find(pid);
      // A process id reused since the last sample may go down; it is skipped this once.
      if (old != s.processTimes.end() && t >= old->second) sum += static_cast<double>(t - old->second);
    }
    s.programPercent = percent(sum * 100.0 / dTotal + 0.5);
  }
  s.lastSample = nowMs;
  s.lastIdle = idle;
  s.lastTotal = total;
  s.processTimes = std::move(times);
}

}  // namespace

bool openGpuMemoryCounters(GpuMemoryUsage& s) {
  // No counters of dedicated graphics memory per adapter and process exist here: the opening fails
  // once, and for good.
  s.initTried = true;
  return false;
}

void sampleGpuMemory(GpuMemoryUsage& s, int enginePid, uint64_t nowMs) {
  (void)enginePid;
  if (s.lastSample != 0 && nowMs - s.lastSample < 1000) return;
  s.lastSample = nowMs;
  if (s.adapterMemory == 0) {
    if (!s.initTried) openGpuMemoryCounters(s);
    return;
  }
}

CpuUsage& cpuUsage() {
  static CpuUsage s = [] {
    CpuUsage u;
    u.offThread = true;
    return u;
  }();
  return s;
}

GpuMemoryUsage& gpuMemoryUsage() {
  static GpuMemoryUsage s;
  return s;
}

std::string cpuUsageText(const CpuUsage& s) {
  auto fig = [](int32_t v) { return v < 0 ? std::string("--") : std::to_string(v) + "%"; };
  return "CPU Tavonel: " + fig(s.programPercent) + " (PC " + fig(s.systemPercent) + ")";
}

std::string gpuMemoryText(const GpuMemoryUsage& s) {
  if (s.usedPercent < 0) return "GPU Mem: unavailable";
  return "GPU Mem: " + std::to_string(s.usedPercent) + "% (" + std::to_string(s.usedMiB) + " / " +
         std::to_string(s.totalMiB) + " MiB, Tavonel " + std::to_string(s.programMiB) + " MiB)";
}

}  // namespace tavonel::platform
