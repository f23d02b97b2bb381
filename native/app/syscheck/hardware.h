#pragma once
// This PC's processor, memory and graphics adapters, and the recording drive's free space and write
// speed. Both run on the system check's worker and touch only their own state.
//
//   readHardwareInfo (root)      from <root>/proc/cpuinfo, <root>/proc/meminfo and <root>/sys/class/drm;
//                                whatever cannot be read keeps its value before measuring
//   vendorName (pci id)          the vendor word of a PCI vendor id
//   testRecordingDrive (folder, bitrate)   free space by statvfs, then 32 x 4 MiB written and flushed
//   recordingHours (free GB, bitrate)      hours of video at that bitrate that fit, one decimal, down
#include <atomic>
#include <cstdint>
#include <string>

#include "app/syscheck/results.h"

namespace tavonel::syscheck {

HardwareInfo readHardwareInfo(const std::string& root = "/");
std::string vendorName(uint32_t pciVendor);

struct DriveTestResult {
  bool ok = false;
  std::string folder;
  std::string error;
  double freeGb = -1;
  double writeMBps = -1;
  double recordingHours = -1;
};

// `abort`, when given and set, cuts the test short (the program is closing): not ok, nothing flushed.
DriveTestResult testRecordingDrive(const std::string& folder, int32_t bitrateKbps,
                                   const std::atomic<bool>* abort = nullptr);
double recordingHours(double freeGb, int32_t bitrateKbps);
// MB/s for 128 MiB written in `seconds` (a test faster than a millisecond counts as one).
double writeSpeedMBps(double seconds);

}  // namespace tavonel::syscheck
