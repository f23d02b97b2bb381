/*
 * Reads the processor, memory and graphics adapters from the proc and sys trees and times a 128
 * MiB write to the recordings folder. readHardwareInfo passes one HardwareInfo through three
 * readers, which leave out what they cannot read and do not stop one another. The drive test works
 * alone: it creates its own file, writes, flushes, removes it, and turns the time into a speed and
 * the free space into hours.
 */
#include "app/syscheck/hardware.h"
#include "app/shell/helpers.h"
#include "sys/clock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace tavonel::syscheck {

namespace fs = std::filesystem;

namespace {

// Gives at most the first 4096 bytes, cut to what was really read. A file that cannot be opened
// gives an empty text, which the callers take as "not there".
std::string readSmall(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::string s(4096, '\0');
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}


// "key<tabs>: value" lines of /proc/cpuinfo, block by block (one block per logical processor).
void readCpuinfo(const fs::path& file, HardwareInfo& info) {
  std::ifstream in(file);
  if (!in) return;
  std::string line, name;
  int32_t processors = 0;
  // Logical processors that share a core repeat the same pair of package and core id, so the set
  // counts them once: four blocks with cores 0, 0, 1, 1 in package 0 make two cores and four
  // threads.
  std::set<std::pair<std::string, std::string>> cores;
  std::string physical, core;
  bool nameRead = false;
  const auto endBlock = [&] {
    if (!core.empty()) cores.insert({physical, core});
    physical.clear();
    core.clear();
  };
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    // A line without a colon, such as the blank one between blocks, closes the block.
    if (colon == std::string::npos) {
      endBlock();
      continue;
    }
    const std::string key = trimSpace(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (key == "processor") ++processors;
    else if (key == "model name" && !nameRead) {
      name = value;
      nameRead = true;
    } else if (key == "physical id") physical = value;
    else if (key == "core id") core = value;
  }
  // The last block may end with the file and no blank line. If it was already closed, the ids are
  // empty and nothing is added.
  endBlock();
  // Only blanks come off the end, as the name is written by the processor's maker.
  while (!name.empty() && name.back() == ' ') name.pop_back();
  info.processor = name.empty() ? "Unknown processor" : name;
  if (processors > 0) info.threads = processors;
  info.cores = static_cast<int32_t>(cores.size());
}

void readMemory(const fs::path& file, HardwareInfo& info) {
  std::ifstream in(file);
  std::string key;
  double kb = 0;
  while (in >> key) {
    if (key == "MemTotal:" && (in >> kb)) {
      // The file counts in units of 1024 bytes. 16303428 kB is 15.55 GB and rounds to 16, close to
      // the memory fitted, as the kernel keeps some back from MemTotal.
      info.memoryGb = static_cast<int32_t>(std::lround(kb * 1024 / 1073741824.0));
      return;
    }
    // Skips the rest of the line, so the next word read is a key again.
    in.ignore(4096, '\n');
  }
}

// Accepts the "0x" prefix and the line end that sysfs files carry: "0x10de" with a line end gives
// 0x10DE. Empty or unreadable text gives 0, which readAdapters takes as no PCI vendor.
uint32_t hexNumber(const std::string& text) {
  const std::string t = trimSpace(text);
  if (t.empty()) return 0;
  try {
    return static_cast<uint32_t>(std::stoul(t, nullptr, 16));
  } catch (...) {
    return 0;
  }
}

std::string driverOf(const fs::path& device) {
  std::istringstream in(readSmall(device / "uevent"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("DRIVER=", 0) == 0) return line.substr(7);
  return {};
}

void readAdapters(const fs::path& drm, HardwareInfo& info) {
  // With the error code a missing directory yields no cards instead of throwing.
  std::error_code ec;
  std::vector<fs::path> cards;
  for (fs::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // Connectors ("card0-HDMI-A-1") and render nodes are not adapters.
    if (n.size() > 4 && n.rfind("card", 0) == 0 && std::all_of(n.begin() + 4, n.end(), ::isdigit)) cards.push_back(it->path());
  }
  std::sort(cards.begin(), cards.end());
  for (const fs::path& card : cards) {
    const fs::path device = card / "device";
    // A software adapter (a virtual or simple frame buffer) has no PCI vendor behind it.
    const uint32_t vendorId = hexNumber(readSmall(device / "vendor"));
    if (vendorId == 0) continue;
    GraphicsAdapter a;
    a.vendor = vendorName(vendorId);
    if (a.vendor == "Microsoft" || a.vendor == "DisplayLink") continue;
    const uint32_t deviceId = hexNumber(readSmall(device / "device"));
    const std::string driver = driverOf(device);
    char id[16];
    std::snprintf(id, sizeof id, "%04x", deviceId);
    a.name = a.vendor + " graphics " + id + (driver.empty() ? "" : " (" + driver + ")");
    const std::string vram = trimSpace(readSmall(device / "mem_info_vram_total"));
    if (!vram.empty()) {
      try {
        // Bytes to MiB: 8589934592 >> 20 is 8192.
        a.videoMemoryMb = static_cast<int32_t>(std::stoull(vram) >> 20);
      } catch (...) {
      }
    }
    a.integrated = (a.vendor == "Intel" && a.videoMemoryMb < 2048) || (a.vendor == "AMD" && a.videoMemoryMb < 1024);
    // Adapters are told apart by name alone, which holds the vendor, device id and driver, so two
    // cards of the same model appear once.
    const bool seen = std::any_of(info.adapters.begin(), info.adapters.end(),
                                  [&a](const GraphicsAdapter& b) { return b.name == a.name; });
    if (!seen) info.adapters.push_back(std::move(a));
  }
  // Most video memory first. The sort is stable, so equal adapters stay in the order of their card
  // names, and the encoder candidates follow this order.
  std::stable_sort(info.adapters.begin(), info.adapters.end(),
                   [](const GraphicsAdapter& x, const GraphicsAdapter& y) { return x.videoMemoryMb > y.videoMemoryMb; });
}

}  // namespace

std::string vendorName(uint32_t id) {
  switch (id) {
    case 0x1002:
    case 0x1022: return "AMD";
    case 0x10DE: return "NVIDIA";
    case 0x1414: return "Microsoft";
    case 0x17E9: return "DisplayLink";
    case 0x5143: return "Qualcomm";
    case 0x8086: return "Intel";
    default: return "Unknown";
  }
}

HardwareInfo readHardwareInfo(const std::string& root) {
  HardwareInfo info;
  // The parts added below must stay without a leading slash: an absolute right-hand path would
  // replace the root.
  const fs::path r(root.empty() ? "/" : root);
  info.processor = "Unknown processor";
  readCpuinfo(r / "proc/cpuinfo", info);
  readMemory(r / "proc/meminfo", info);
  readAdapters(r / "sys/class/drm", info);
  info.hardwareDecoding = true;
  return info;
}

// Bitrates under 500 kbit/s count as 500, which also rules out a division by zero. At 6000 kbit/s
// an hour takes 2.7 GB (decimal), so 100 GiB hold 39.77 hours, shown as 39.7.
double recordingHours(double freeGb, int32_t bitrateKbps) {
  const double perHour = std::max(bitrateKbps, 500) * 1000.0 * 0.125 * 3600;
  return std::floor(freeGb * 1073741824.0 / perHour * 10) / 10;
}

double writeSpeedMBps(double seconds) { return std::round(128 / std::max(seconds, 0.001)); }

DriveTestResult testRecordingDrive(const std::string& folder, int32_t bitrateKbps, const std::atomic<bool>* abort) {
  DriveTestResult t;
  t.folder = folder;
  const fs::path dir(folder);
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) == 0)
    t.freeGb = std::round(static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize) / 1073741824.0 * 10) / 10;
  // A recordings folder may be shared: the test file is new and ours, never a name planted there.
  const fs::path file = dir / (".tavonel-drive-test-" + std::to_string(::getpid()) + ".tmp");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    t.error = "this folder cannot be written";
    return t;
  }
  constexpr size_t kChunk = 4194304;
  std::vector<unsigned char> buffer(kChunk);
  // Pseudo-random bytes hardly compress, so a compressing file system cannot make the drive look
  // faster. They are made before the clock starts.
  std::mt19937 gen(1234);
  for (unsigned char& b : buffer) b = static_cast<unsigned char>(gen() & 0xFF);
  // A file-size limit would otherwise end the whole program with SIGXFSZ; held back, the write fails
  // with EFBIG and the test reports it like a full drive.
  sigset_t xfsz, before;
  sigemptyset(&xfsz);
  sigaddset(&xfsz, SIGXFSZ);
  // Blocks the signal for this thread alone and keeps the old mask to put back at the end.
  pthread_sigmask(SIG_BLOCK, &xfsz, &before);
  const auto start = sys::realClock().now();
  int written = 0;
  const auto stopped = [abort] { return abort && abort->load(); };
  for (; written < 32 && !stopped(); ++written) {
    size_t done = 0;
    while (done < kChunk) {
      const ssize_t n = ::write(fd, buffer.data() + done, kChunk - done);
      // An interrupted write is tried again, and a partial one goes on from where it stopped.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // A chunk that could not be completed leaves `written` below 32, which marks the failure
    // further down.
    if (done < kChunk) break;
  }
  // Flushing 128 MB can take seconds on a busy drive: a closing program does not wait for it.
  const bool flushed = !stopped() && ::fsync(fd) == 0;
  // Taken after the flush, so the time covers data reaching the drive and not just the system's
  // cache.
  const double seconds = std::chrono::duration<double>(sys::realClock().now() - start).count();
  ::close(fd);
  ::unlink(file.c_str());
  const timespec none{0, 0};
  // Takes a held-back SIGXFSZ off the queue without waiting. Restoring the mask with one still
  // pending would deliver it then and end the program after all.
  while (sigtimedwait(&xfsz, nullptr, &none) == SIGXFSZ) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (written == 32 && flushed) {
    t.ok = true;
    t.writeMBps = writeSpeedMBps(seconds);
    if (t.freeGb >= 0) t.recordingHours = recordingHours(t.freeGb, bitrateKbps);
  } else {
    t.error = stopped() ? "stopped: the program is closing" : "writing failed";
  }
  return t;
}

}  // namespace tavonel::syscheck
