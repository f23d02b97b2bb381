#pragma once
// The set-up that decides whether live video runs smoothly here: the power profile and whether the PC
// runs on battery. (Hardware GPU scheduling has no counterpart on this system and is not listed.)
//
//   readSetupChecks (where)   "power" from the power-profiles daemon (its powerprofilesctl), else the
//                             processors' cpufreq governor, left out when neither reads; "battery" from
//                             the power supplies (mains when nothing says otherwise)
//   applySystemFix (fix, where, error)   "power" switches to the performance profile; "gpuSched" is
//                             answered as not applicable here (kGpuSchedulingNotHere); anything else is
//                             refused with "unknown fix"
#include <string>
#include <vector>

#include "app/syscheck/results.h"

namespace tavonel::syscheck {

// Where the checks read: a root for /sys (tests give a folder of their own) and the daemon's control
// program (empty: none here).
struct SetupSources {
  std::string root = "/";
  std::string powerProfiles;  // path of powerprofilesctl, or empty
};
SetupSources systemSetupSources();

// Why the GPU scheduling fix does nothing on this system.
inline constexpr const char* kGpuSchedulingNotHere =
    "not applicable on this system: its graphics drivers schedule the GPU themselves, so there is no setting to switch "
    "on";

std::vector<SetupCheck> readSetupChecks(const SetupSources& where);
bool applySystemFix(const std::string& fix, const SetupSources& where, std::string* error = nullptr);

}  // namespace tavonel::syscheck
