#include "app/session/project_host/desktop_services.h"

#include <cstdlib>

#include "app/session/project_host/project_host.h"
#include "app/shell/helpers.h"
#include "app/window/pickers.h"

namespace tavonel {

namespace {

// The same cap the page pickers put on a scripted answer.
constexpr size_t kScriptedPickLimit = 1024;

std::string pickWithDialog(bool save, const std::string& title, const std::vector<FileFilter>& filters,
                           const std::string& fileName, const std::string& startFolder) {
  if (isTestCopy()) {
    if (const char* scripted = std::getenv("TAVONEL_TEST_PICK")) {
      std::string pick(scripted);
      if (pick.size() > kScriptedPickLimit) pick.resize(kScriptedPickLimit);
      return pick;
    }
  }
  std::vector<platform::FileType> types;
  types.reserve(filters.size());
  for (const FileFilter& f : filters) types.push_back({f.label, f.pattern});
  return platform::pickFile(save, title, types, fileName, startFolder);
}

}  // namespace

HostServices desktopHostServices() {
  HostServices s;
  s.pickFile = pickWithDialog;
  s.pathExists = [](const std::string& path) { return pathExists(path); };
  s.videosFolder = userVideosFolder;
  return s;
}

}  // namespace tavonel
