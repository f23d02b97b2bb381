// tavonel-devices: lists this machine's cameras and capture cards and the modes they offer, in the
// listing form the capture-card probes read (device_listings.h). It runs as a child of the main
// program so that a driver that blocks in an enumeration call stalls a process that can be killed,
// not a thread of the program.
//
//   tavonel-devices [-hide_banner] -list_devices true ...                  device lines
//   tavonel-devices [-hide_banner] -f v4l2 -list_options true
//                   [-video_device_number N] -i video=NAME                 mode lines of that device
//
// TAVONEL_FAKE_DEVICES (see capture_sources.h) stands in for the V4L2 devices; a fake camera's
// "formats" are "WxH@R" texts or {"width", "height", "rate"} objects.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/capture/camera_list.h"
#include "app/platform/capture/capture_sources.h"
#include "app/platform/capture/device_listings.h"
#include "app/platform/capture/v4l2_modes.h"

using namespace tavonel::platform;
using nlohmann::json;

namespace {

struct Device {
  DeviceEntry entry;
  json fakeFormats;  // null for a real device
};

std::vector<Device> devices() {
  std::vector<Device> out;
  const char* fake = std::getenv("TAVONEL_FAKE_DEVICES");
  if (fake && *fake) {
    int i = 0;
    for (const json& e : fakeVideoDevices())
      out.push_back({DeviceEntry{e["name"].get<std::string>(), "fake:" + std::to_string(i++)}, e["formats"]});
    return out;
  }
  for (DeviceEntry& e : listCameras()) out.push_back({std::move(e), nullptr});
  return out;
}

std::vector<ListedMode> modesOfDevice(const Device& d) {
  if (d.fakeFormats.is_null()) return deviceModes(d.entry.id);
  std::vector<ListedMode> out;
  for (const json& f : d.fakeFormats) {
    CaptureMode m;
    if (f.is_string()) m = parseCaptureMode(f.get<std::string>());
    else if (f.is_object()) m = CaptureMode{f.value("width", 0), f.value("height", 0), f.value("rate", 0.0), true};
    if (m.width > 0 && m.height > 0 && m.rate > 0) out.push_back({"fake", m, m});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool listDevices = false, listOptions = false;
  std::string input;
  int number = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "-list_devices" && more) listDevices = std::string(argv[++i]) == "true";
    else if (a == "-list_options" && more) listOptions = std::string(argv[++i]) == "true";
    else if (a == "-video_device_number" && more) number = std::atoi(argv[++i]);
    else if (a == "-i" && more) input = argv[++i];
    else if (a == "-f" && more) ++i;
  }
  const std::vector<Device> all = devices();
  if (listDevices) {
    std::vector<DeviceEntry> entries;
    for (const Device& d : all) entries.push_back(d.entry);
    std::fputs(formatDeviceListing(entries).c_str(), stderr);
    return 0;
  }
  if (listOptions && input.rfind("video=", 0) == 0) {
    const std::string name = input.substr(6);
    int seen = 0;
    for (const Device& d : all) {
      if (listedDeviceName(d.entry.name) != listedDeviceName(name) || seen++ != number) continue;
      std::fputs(formatModeListing(modesOfDevice(d)).c_str(), stderr);
      return 0;
    }
    std::fprintf(stderr, "[v4l2 @ devices] Could not find video device with name [%s] among source devices of type video.\n",
                 name.c_str());
    return 1;
  }
  std::fputs("Usage: tavonel-devices -list_devices true | -list_options true [-video_device_number N] -i video=NAME\n",
             stderr);
  return 2;
}
