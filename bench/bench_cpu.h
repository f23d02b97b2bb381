#pragma once
// CPU time as the benchmarks count it: this process, one thread, or the children it has waited for.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

// The CPU seconds of a clock: CLOCK_PROCESS_CPUTIME_ID (this process) or CLOCK_THREAD_CPUTIME_ID.
inline double cpuSeconds(clockid_t id = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// User and system seconds of every child that has ended and been waited for.
inline double childrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User and system seconds of the processes so far, from /proc/<pid>/stat (0 for one that has gone).
inline double processesCpuSeconds(const std::vector<int>& pids) {
  double ticks = 0;
  for (int pid : pids) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = s.rfind(')');
    if (close == std::string::npos) continue;
    std::vector<std::string> fields;
    size_t p = close + 2;
    while (p < s.size()) {
      size_t q = s.find(' ', p);
      if (q == std::string::npos) q = s.size();
      fields.push_back(s.substr(p, q - p));
      p = q + 1;
    }
    if (fields.size() > 13) ticks += std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The machine's load over the last minute (/proc/loadavg), printed beside a run's figures: the machine
// is shared, and a figure means little without it.
inline double loadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// A moving picture for an encoder to work on, `count` RGBA frames of w x h: gradients and a bar that
// travels, so no two frames are alike.
inline std::vector<std::vector<uint8_t>> movingFrames(uint32_t w, uint32_t h, uint32_t count) {
  std::vector<std::vector<uint8_t>> frames(count, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4));
  for (uint32_t n = 0; n < count; ++n) {
    uint8_t* p = frames[n].data();
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x, p += 4) {
        const bool bar = ((x + n * 64) % w) < 160;
        p[0] = bar ? 240 : static_cast<uint8_t>((x + n * 5) / 8);
        p[1] = bar ? 240 : static_cast<uint8_t>((y + n * 3) / 5);
        p[2] = static_cast<uint8_t>((x ^ y) + n);
        p[3] = 255;
      }
  }
  return frames;
}

// The processes whose command line holds the text (the browser's, the engine's), with `also` first when
// it is a process id.
inline std::vector<int> processesUsing(const std::string& text, int also) {
  std::vector<int> out;
  if (also > 0) out.push_back(also);
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0 || pid == also) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
    std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (cmd.find(text) != std::string::npos) out.push_back(pid);
  }
  if (d) closedir(d);
  return out;
}

// The middle of the values (the mean of the two middle ones for an even count), and their spread.
struct Spread {
  double median = 0, low = 0, high = 0;
};
inline Spread spread(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.low = v.front();
  s.high = v.back();
  return s;
}

}  // namespace bench
