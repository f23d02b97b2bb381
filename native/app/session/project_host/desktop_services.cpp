/*
 * Builds the set of services the project host calls, wrapping the given dialog so that a test copy
 * can answer picks from the environment. The meeting service is left unset here.
 */
#include "app/session/project_host/desktop_services.h"

#include <cstdlib>

#include "app/session/project_host/project_host.h"
#include "app/shell/helpers.h"

namespace tavonel {

namespace {

// The same cap the page pickers put on a scripted answer.
constexpr size_t kScriptedPickLimit = 1024;

}  // namespace

HostServices desktopHostServices(FileDialog dialog) {
  HostServices s;
  s.pickFile = [dialog = std::move(dialog)](bool save, const std::string& title, const std::vector<FileFilter>& filters,
                                            const std::string& fileName, const std::string& startFolder) {
    if (isTestCopy()) {
      if (const char* scripted = std::getenv("TAVONEL_TEST_PICK")) {
        std::string pick(scripted);
        // An overlong scripted answer is cut to the limit, not refused.
        if (pick.size() > kScriptedPickLimit) pick.resize(kScriptedPickLimit);
        return pick;
      }
    }
    // An empty dialog function would throw when called, so it answers with an empty path, which
    // means cancelled.
    return dialog ? dialog(save, title, filters, fileName, startFolder) : std::string();
  };
  s.pathExists = [](const std::string& path) { return pathExists(path); };
  s.videosFolder = userVideosFolder;
  return s;
}

}  // namespace tavonel
