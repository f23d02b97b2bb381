#include "app/platform/capture/camera_list.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/platform/capture/capture_sources.h"
#include "app/shell/helpers.h"

namespace tavonel::platform {

namespace fs = std::filesystem;

namespace {

// Gives 12 for "video12" and -1 for "video" or "video1a". The bound is tested before each further
// digit, so n stays at or below 1,000,009 and cannot overflow.
int nodeNumber(const std::string& entry) {
  if (entry.rfind("video", 0) != 0 || entry.size() == 5) return -1;
  int n = 0;
  for (size_t i = 5; i < entry.size(); ++i) {
    if (entry[i] < '0' || entry[i] > '9' || n > 100000) return -1;
    n = n * 10 + (entry[i] - '0');
  }
  return n;
}

}  // namespace

std::vector<DeviceEntry> listCameras(const std::string& root) {
  if (const char* fake = std::getenv("TAVONEL_FAKE_DEVICES"); fake && *fake) {
    std::vector<DeviceEntry> out;
    for (const nlohmann::json& e : fakeVideoDevices())
      out.push_back({e["name"].get<std::string>(), "fake:" + std::to_string(out.size())});
    return out;
  }
  std::vector<std::pair<int, DeviceEntry>> found;
  std::error_code ec;
  // The error_code overloads do not throw: a missing folder gives an empty list, and an error
  // midway keeps what was found so far.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    const int n = nodeNumber(entry);
    if (n < 0) continue;
    // A second node of one device (its metadata stream) carries index 1 and up.
    const std::string index = firstLineOf(it->path() / "index");
    if (!index.empty() && index != "0") continue;
    std::string name = firstLineOf(it->path() / "name");
    if (name.empty()) name = entry;
    found.push_back({n, DeviceEntry{name, "/dev/" + entry}});
  }
  // Directory order is unspecified, and sorting as text would put video10 before video2.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DeviceEntry> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::vector<std::string> listCameraNames(const std::string& root) {
  std::vector<std::string> names;
  for (const DeviceEntry& d : listCameras(root)) names.push_back(d.name);
  return uniqueDeviceNames(names);
}

}  // namespace tavonel::platform
