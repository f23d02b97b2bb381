#include "app/shell/safe_mode.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/shell/replace_file.h"

namespace tavonel {

std::filesystem::path safeModeFileIn(const std::filesystem::path& dataDir) { return dataDir / "gpu-safe-mode.json"; }

void RepeatFailureMarker::load(int64_t now) {
  active = false;
  since = 0;
  std::ifstream f(path, std::ios::binary);
  if (!f) return;
  std::stringstream ss;
  ss << f.rdbuf();
  nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_object()) {
    auto it = j.find("since");
    if (it != j.end() && it->is_number()) {
      double v = std::trunc(it->get<double>());
      if (it->is_number_integer()) since = it->get<int64_t>();
      else if (it->is_number_unsigned()) since = it->get<uint64_t>() > uint64_t(INT64_MAX) ? 0 : it->get<int64_t>();
      else if (std::isfinite(v) && std::fabs(v) < 9.2e18) since = static_cast<int64_t>(v);
    }
  }
  active = since >= 1 && now >= since && now - since < kSafeModeSpanMs;
}

bool RepeatFailureMarker::record(int64_t now) {
  events.push_back(now);
  while (!events.empty() && now - events.front() > kSafeModeWindowMs) events.pop_front();
  if (events.size() < 2 || active) return false;
  active = true;
  since = now;
  makeOwnerOnlyFolder(path.parent_path());
  // Whole file first, then moved over the marker, so a crash never leaves half of it. A marker that
  // cannot be written leaves safe mode on for this run all the same.
  replaceFileBytes(path, "{\"since\":" + std::to_string(now) + "}", true);
  return true;
}

bool RepeatFailureMarker::clear() {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  active = false;
  since = 0;
  events.clear();
  return true;
}

}  // namespace tavonel
