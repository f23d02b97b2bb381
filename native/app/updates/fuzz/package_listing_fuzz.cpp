// Feeds packages to the install's unpacking as a downloaded file would come, were its checks passed:
// the input is the archive (tar, plain or compressed as the system's tar reads it), listed and then
// unpacked into a version folder of a scratch data folder. Beyond the sanitizers it checks that
// nothing is ever written outside the version folder, and that a package taken holds only files,
// folders and links that stay inside it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/updates/install.h"
#include "sys/tests/fuzz_check.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok, const char* what) { systest::fuzzCheck("package_listing_fuzz", ok, what); }

// The scratch data folder, alone in a folder of its own: a link that leads out of the version folder
// and a file written through it land where the checks look.
const fs::path& scratch() {
  static const fs::path d = [] {
    std::string dir = (fs::temp_directory_path() / "tavonel-package-fuzz-XXXXXX").string();
    if (!::mkdtemp(dir.data())) std::abort();
    fs::create_directories(fs::path(dir) / "data");
    return fs::path(dir) / "data";
  }();
  return d;
}

// Whether everything below `root` is a file, a folder or a link whose target stays below it.
bool inside(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (fs::is_symlink(st)) {
      const fs::path target = fs::read_symlink(it->path(), ec);
      const fs::path rel = (it->path().parent_path() / target).lexically_normal().lexically_relative(root);
      if (target.is_absolute() || rel.empty() || *rel.begin() == "..") return false;
    } else if (!fs::is_regular_file(st) && !fs::is_directory(st)) {
      return false;
    }
  }
  return !ec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = scratch();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
  const fs::path package = root / "Tavonel-Setup-9.9.9.tar.gz", versions = root / "versions", folder = versions / "9.9.9";
  fs::create_directories(versions, ec);
  std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::string reason;
  const bool ok = tavonel::updates::unpackPackage(package, folder, {}, reason);
  // Only the package and the version folder, whatever the archive names.
  for (const auto& e : fs::directory_iterator(root.parent_path(), ec)) check(e.path() == root, "nothing is written above the data folder");
  for (const auto& e : fs::directory_iterator(root, ec))
    check(e.path() == package || e.path() == versions, "nothing is written beside the version folder");
  for (const auto& e : fs::directory_iterator(versions, ec)) check(e.path() == folder, "nothing is written beside it in versions");
  if (ok) check(inside(folder), "a package taken stays inside its folder");
  else check(!reason.empty(), "a refused package says why");
  return 0;
}
