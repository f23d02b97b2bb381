/*
 * Small file helpers that report trouble through their return value or let it pass. Reading yields
 * a JSON value in every case, and the path rules compare names without touching the disk.
 * `writePending` builds on `writeWhole`, and `appendLogLine` on `localTimeIso`.
 */
#include "app/updates/files.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace tavonel::updates {

nlohmann::json readJsonFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // With exceptions off, malformed or empty content gives a discarded value.
  return nlohmann::json::parse(text, nullptr, false);
}

bool insideFolder(const fs::path& folder, const std::string& path) {
  if (path.empty() || folder.empty()) return false;
  const fs::path p(path);
  // "/d/v/../x" normalises to "/d/x", differs from what was given and is refused; "/d/v/1.2"
  // passes for the folder "/d/v".
  if (!p.is_absolute() || p.lexically_normal() != p) return false;
  const std::string name = p.filename().string();
  return usableFolderName(name) && p.parent_path() == folder.lexically_normal();
}

bool usableFolderName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

bool writeWhole(const fs::path& path, const std::string& bytes) {
  const fs::path tmp = path.string() + ".tmp";
  {
    // The inner block closes the stream before the rename. A failed write returns early and leaves
    // the target untouched.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << bytes;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

void writePending(const fs::path& path, const std::string& file, bool patch, const std::string& sha512,
                  const std::string& version) {
  // Keeps insertion order. The strings must be valid UTF-8, or `dump` throws.
  nlohmann::ordered_json j;
  j["file"] = file;
  j["patch"] = patch;
  j["sha512"] = sha512;
  j["version"] = version;
  writeWhole(path, j.dump());
}

std::string localTimeIso() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm t{};
  const std::time_t secs = tv.tv_sec;
  localtime_r(&secs, &t);
  char base[40], zone[8], out[64];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &t);
  std::strftime(zone, sizeof zone, "%z", &t);  // "+0100"
  // Puts the colon into the offset: "+0100" splits into "+01" and "00", giving "+01:00"; 45678
  // microseconds print as ".045".
  std::snprintf(out, sizeof out, "%s.%03d%.3s:%.2s", base, static_cast<int>(tv.tv_usec / 1000), zone, zone + 3);
  return out;
}

void appendLogLine(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (out) out << localTimeIso() << ' ' << text << '\n';
}

}  // namespace tavonel::updates
