#pragma once
// CPU and GPU usage figures for the status bar: the share of all processors used by the program, its
// engine and the engine's children (the ffmpeg processes it starts), the whole computer's load, and
// the graphics memory in use.
//
// The status bar calls each sampler once per drawn frame with the engine's process id (0 while none
// runs); a sampler does real work at most once per 1,000 ms and otherwise returns at once. CPU figures
// come from /proc and appear from the second sample on (the first one is the baseline). This computer
// family has no per-process graphics-memory counters, so the GPU figures stay unavailable (-1) and the
// opening is tried once per run only. Interface thread only.
//
// The program's own sampler (cpuUsage) reads /proc on a file worker: a scan opens the stat file of
// every process on the machine, which a loaded disk or a busy kernel can make take long. The frame
// then posts a scan at most once per 1,000 ms, never a second one while one runs, and takes the
// figures of the last finished scan at each call.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tavonel {
class FileWorker;
}

namespace tavonel::platform {

struct CpuScan;  // usage.cpp: the sampling state the worker owns while it scans

struct CpuUsage {
  uint64_t lastSample = 0;                // ms of the monotonic clock at the last sample; 0 none
  uint64_t lastIdle = 0;                  // system idle time at the last sample (clock ticks)
  uint64_t lastTotal = 0;                 // all system time at the last sample (idle included)
  std::map<int, uint64_t> processTimes;   // user + system time of each watched process
  int32_t programPercent = -1;            // program + engine + engine's children, 0..100
  int32_t systemPercent = -1;             // the whole computer, 0..100
  std::string procRoot = "/proc";         // tests point it at a folder of their own
  bool offThread = false;                 // the scans run on `files` (the program's own sampler)
  std::shared_ptr<FileWorker> files;
  std::shared_ptr<CpuScan> scan;
};

struct GpuMemoryUsage {
  bool initTried = false;
  uint64_t adapterMemory = 0;  // bytes; 0 = no adapter whose memory can be read
  uint64_t lastSample = 0;
  int32_t usedPercent = -1;
  uint64_t usedMiB = 0, programMiB = 0, totalMiB = 0;
};

// `nowMs` is the monotonic clock in milliseconds (above 0).
void sampleCpuUsage(CpuUsage& state, int enginePid, uint64_t nowMs);
// User + system time of one process in clock ticks; 0 for pid 0 or when it cannot be read.
uint64_t processCpuTime(const std::string& procRoot, int pid);
void sampleGpuMemory(GpuMemoryUsage& state, int enginePid, uint64_t nowMs);
bool openGpuMemoryCounters(GpuMemoryUsage& state);

// The program's own samplers (built on first use) and the texts the status bar shows.
CpuUsage& cpuUsage();
GpuMemoryUsage& gpuMemoryUsage();
// "CPU Tavonel: 12% (PC 40%)", with "--" while a figure is not known yet.
std::string cpuUsageText(const CpuUsage& state);
// "GPU Mem: 35% (1400 / 4096 MiB, Tavonel 300 MiB)", or "GPU Mem: unavailable".
std::string gpuMemoryText(const GpuMemoryUsage& state);

}  // namespace tavonel::platform
