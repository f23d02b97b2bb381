#pragma once
// What one system check run measures: the hardware it found, the engine's compositing rate, the
// encoders that worked and how fast, the recording drive and the set-up findings. Plain data; the
// run fills it on its worker and hands out copies.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavonel::syscheck {

struct GraphicsAdapter {
  std::string name;
  std::string vendor;  // "AMD", "NVIDIA", "Intel", ... by PCI vendor id
  int32_t videoMemoryMb = 0;
  bool integrated = false;
};

struct HardwareInfo {
  std::string processor;
  int32_t threads = 0;
  int32_t cores = 0;  // 0: not known
  int32_t memoryGb = 0;
  std::vector<GraphicsAdapter> adapters;  // most video memory first
  bool hardwareDecoding = true;
};

struct SystemCheckResults : HardwareInfo {
  double fps = 30.0;
  std::map<int32_t, double> compositingFps;  // by Program height
  std::string encoder;                       // the chosen encoder, empty when none worked
  std::map<std::string, double> encoderSpeeds;  // "<encoder>@<height>" -> times real time
  double uploadMbps = -1;
  double driveWriteMBps = -1;
  double driveFreeGb = -1;
  int32_t windowsWarnings = -1;  // set-up findings in state "warn"
};

// One finding of the set-up checks: "power" (the power profile) or "battery".
struct SetupCheck {
  std::string key;
  std::string state;  // "ok", "info" or "warn"
  std::string text;
  std::string fix;  // "power" or empty
};

}  // namespace tavonel::syscheck
