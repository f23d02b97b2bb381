/*
 * Works out the power and battery rows from a control program and small text files under a given
 * root, and switches to the performance profile on request. Reading falls back to the processors'
 * governor files when the control program gives no name, while applying turns to them just where
 * no control program is set. No state is kept between calls, so a new reading shows the machine as
 * it is then.
 */
#include "app/syscheck/setup_checks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/platform/capture/child_output.h"
#include "app/shell/helpers.h"
#include "sys/process.h"

namespace tavonel::syscheck {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> governorFiles(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  const fs::path cpus = root / "sys/devices/system/cpu";
  for (fs::directory_iterator it(cpus, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // The digit test takes cpu0 and cpu12 but passes over neighbours such as cpufreq and cpuidle,
    // which start the same way.
    if (n.size() > 3 && n.rfind("cpu", 0) == 0 && std::all_of(n.begin() + 3, n.end(), ::isdigit)) {
      const fs::path g = it->path() / "cpufreq/scaling_governor";
      if (fs::exists(g, ec)) files.push_back(g);
    }
  }
  // Directory order is unspecified; sorting keeps the front entry, the one activeProfile reads,
  // the same from call to call. The order is by text: cpu10 comes before cpu2.
  std::sort(files.begin(), files.end());
  return files;
}

// The active profile's name, or empty when it cannot be read.
std::string activeProfile(const SetupSources& where) {
  if (!where.powerProfiles.empty()) {
    const platform::ChildOutput r = platform::runChildCollect({where.powerProfiles, "get"}, std::chrono::seconds(5));
    if (r.started && !r.timedOut && r.exitCode == 0) {
      std::string name = r.text.substr(0, r.text.find('\n'));
      while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
      if (!name.empty()) return name;
    }
  }
  const std::vector<fs::path> governors = governorFiles(where.root);
  return governors.empty() ? std::string() : firstLineOf(governors.front());
}

// Mains unless a mains supply says it is off line, or (with no mains supply listed) a battery says it is
// discharging.
bool onBattery(const fs::path& root) {
  std::error_code ec;
  bool mainsListed = false, mainsOnline = false, discharging = false;
  for (fs::directory_iterator it(root / "sys/class/power_supply", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string type = firstLineOf(it->path() / "type");
    if (type == "Mains") {
      mainsListed = true;
      if (firstLineOf(it->path() / "online") == "1") mainsOnline = true;
    } else if (type == "Battery" && firstLineOf(it->path() / "status") == "Discharging") {
      discharging = true;
    }
  }
  // One mains supply on line is enough, and a listed one outranks the battery: online 1 with a
  // discharging battery still gives false. With neither listed the answer is false too.
  return mainsListed ? !mainsOnline : discharging;
}

}  // namespace

SetupSources systemSetupSources() {
  SetupSources s;
  s.powerProfiles = sys::findProgram("powerprofilesctl");
  return s;
}

std::vector<SetupCheck> readSetupChecks(const SetupSources& where) {
  std::vector<SetupCheck> out;
  const std::string profile = activeProfile(where);
  if (!profile.empty()) {
    // Names without a case below, such as balanced or schedutil, stay at info and still offer the
    // fix.
    SetupCheck c{"power", "info", profile, "power"};
    if (profile == "performance") {
      c.state = "ok";
      c.fix.clear();
    } else if (profile == "power-saver" || profile == "powersave") {
      c.state = "warn";
    }
    out.push_back(std::move(c));
  }
  const bool battery = onBattery(where.root);
  out.push_back({"battery", battery ? "warn" : "ok", battery ? "battery" : "mains", ""});
  return out;
}

bool applySystemFix(const std::string& fix, const SetupSources& where, std::string* error) {
  const auto refused = [error](int code) {
    if (error) *error = "the system refused (error " + std::to_string(code) + ")";
    return false;
  };
  if (fix == "gpuSched") {
    if (error) *error = kGpuSchedulingNotHere;
    return false;
  }
  if (fix != "power") {
    if (error) *error = "unknown fix";
    return false;
  }
  if (!where.powerProfiles.empty()) {
    const platform::ChildOutput r =
        platform::runChildCollect({where.powerProfiles, "set", "performance"}, std::chrono::seconds(10));
    if (r.started && !r.timedOut && r.exitCode == 0) return true;
    // A refusal here is final: the governors are not tried after it. ENOENT stands for a program
    // that did not start.
    return refused(r.started ? r.exitCode : ENOENT);
  }
  const std::vector<fs::path> governors = governorFiles(where.root);
  if (governors.empty()) return refused(ENOENT);
  for (const fs::path& g : governors) {
    std::ofstream out(g);
    errno = 0;
    // The stream buffers the word, so a refusal by the system may not show until the flush.
    if (!out || !(out << "performance\n") || !out.flush()) return refused(errno ? errno : EACCES);
  }
  return true;
}

}  // namespace tavonel::syscheck
