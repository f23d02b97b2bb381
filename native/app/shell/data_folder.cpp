/*
 * Settles where the process keeps its data and turns that path into a key for telling instances
 * apart. setUpDataFolder gathers the environment and folder inputs, chooseDataFolder ranks them,
 * and the result goes back into the environment, so a later call or a child process takes the
 * override branch and lands on the same folder. instanceKey works on the path's text alone and
 * never looks at the disk.
 */
#include "app/shell/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "app/shell/text.h"
#include "sys/fnv1a.h"
#include "sys/process.h"

namespace tavonel {

std::filesystem::path exeFolder() { return sys::exeFolder(); }

std::filesystem::path userConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;  // the base-directory rules ignore relative values
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    // Covers a process started without HOME: the account's own entry supplies the directory.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) return {};
  return std::filesystem::path(h) / ".config";
}

std::filesystem::path devDataFolder(const std::filesystem::path& exeDir) {
  std::filesystem::path f = exeDir;
  // The root is its own parent, which ends the walk. From /src/build/bin the second step matches
  // "build", finds /src/CMakeLists.txt and yields /src/build/appdata-dev.
  while (!f.empty() && f.has_parent_path() && f != f.parent_path()) {
    std::error_code ec;
    if (f.filename() == "build" && std::filesystem::exists(f.parent_path() / "CMakeLists.txt", ec))
      return f / "appdata-dev";
    f = f.parent_path();
  }
  return {};
}

std::filesystem::path chooseDataFolder(std::string_view override, const std::filesystem::path& exeDir,
                                       const std::filesystem::path& userConfig) {
  if (!override.empty()) return std::filesystem::path(std::string(override));
  if (std::filesystem::path dev = devDataFolder(exeDir); !dev.empty()) return dev;
  return userConfig.empty() ? std::filesystem::path("Tavonel") / "native" : userConfig / "Tavonel" / "native";
}

// setenv can race with getenv in other threads, hence the call before any of them exist.
std::filesystem::path setUpDataFolder() {
  const char* env = std::getenv("TAVONEL_DATA_DIR");
  std::filesystem::path d = chooseDataFolder(env ? env : "", exeFolder(), userConfigFolder());
  ::setenv("TAVONEL_DATA_DIR", d.c_str(), 1);
  return d;
}

namespace {
// Lower case as the key has always folded it: ASCII and the Latin-1 letters.
char16_t foldUnit(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  // 0xD7 is the multiplication sign, which has no lower case; 0xC0 becomes 0xE0.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}
}  // namespace

uint64_t instanceNameHash(std::u16string_view text) {
  uint64_t h = sys::kFnv1a64Basis;
  for (char16_t u : text) {
    h = sys::fnv1a64Add(h, static_cast<uint8_t>(u & 0xFF));
    h = sys::fnv1a64Add(h, static_cast<uint8_t>(u >> 8));
  }
  return h;
}

std::string instanceKey(const std::filesystem::path& dataDir) {
  std::u16string units = toUtf16(dataDir.string());
  for (char16_t& u : units) u = foldUnit(u);
  return std::to_string(instanceNameHash(units));
}

}  // namespace tavonel
