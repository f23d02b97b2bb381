#include "sys/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "sys/os_error.h"

namespace sys {
namespace {

// A folder only this user may enter. Ours (`own`) is made when missing and closed up when it was
// left open; the system's runtime folder is only checked.
Result<std::filesystem::path> privateFolder(const std::filesystem::path& dir, bool own) {
  using R = Result<std::filesystem::path>;
  if (own && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return R::fail(lastOsErrorText());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return R::fail(lastOsErrorText());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return R::fail("The runtime folder " + dir.string() + " belongs to another user.");
  if ((st.st_mode & 077) != 0) {
    if (!own) return R::fail("The runtime folder " + dir.string() + " is open to other users.");
    if (::chmod(dir.c_str(), 0700) != 0) return R::fail(lastOsErrorText());
  }
  return R::ok(dir);
}

}  // namespace

Result<std::filesystem::path> runtimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg == '/') {
    auto base = privateFolder(xdg, false);
    if (base) return privateFolder(*base / "tavonel", true);
  }
  return privateFolder(std::filesystem::path("/tmp") / ("tavonel-" + std::to_string(::geteuid())), true);
}

}  // namespace sys
