/*
 * Imports logo files into the program's logo folder and later finds their first picture again by
 * URL. importLogo checks a file with readLogo, stores its bytes unchanged under a name computed
 * from them, and returns a URL holding that name. logoFirstFrame takes the name back out of such a
 * URL, searches the folders in order and reads the file through the same checks. The folder list
 * is the only shared state and is guarded by a lock, so it has to be set before either call can
 * succeed.
 */
#include "app/models/graphics/logos.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/shell/helpers.h"
#include "sys/base64.h"
#include "sys/fnv1a.h"

namespace tavonel::gfx {

namespace fs = std::filesystem;

namespace {

// The program's logo folders, settled once at start from its data and configuration folders.
std::mutex foldersLock;
// Guarded by foldersLock. The first entry receives imports; all of them are searched, in this
// order.
std::vector<std::string> folders;

constexpr const char* kUnreadable = "The file could not be read.";

// A logo file's bytes, or the sentence that says why there are none.
bool readLogoBytes(const fs::path& path, std::string& out, std::string& error) {
  const FileRead read = readFileUpTo(path, out, kLargestLogoFile);
  // An empty file counts as unreadable, so callers have at least one byte when this succeeds.
  if (read == FileRead::read && !out.empty()) return true;
  error = read == FileRead::tooLarge ? "Logo files must be under 40 MB." : kUnreadable;
  return false;
}

// The bytes of one frame: Base64, optionally behind a data URL's head.
std::vector<uint8_t> frameBytes(const std::string& frame) {
  // The comma matters only behind "data:": "data:image/png;base64,QUJD" decodes just "QUJD", and a
  // frame without that head is decoded whole.
  const size_t comma = frame.rfind("data:", 0) == 0 ? frame.find(',') : std::string::npos;
  return sys::base64Decode(comma == std::string::npos ? std::string_view(frame) : std::string_view(frame).substr(comma + 1));
}

// Must match the name importLogo prints: 16 + 4 = 20 lower-case hex digits. With no dot or slash
// possible, text from a URL cannot lead out of the logo folder.
bool isStoredName(const std::string& name) {
  if (name.size() != 20) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

void setLogoFolders(std::vector<std::string> list) {
  std::lock_guard<std::mutex> lock(foldersLock);
  folders = std::move(list);
}

std::vector<std::string> logoFolders() {
  std::lock_guard<std::mutex> lock(foldersLock);
  // Returns a copy, so the lock is not held while callers read files.
  return folders;
}

// Returns an empty string on success, otherwise the sentence to show. After a refusal the logo may
// be partly filled and must not be used.
std::string readLogo(const std::string& bytes, Logo& logo) {
  if (bytes.rfind("TVNT1", 0) == 0)
    return "This .tavo file is a graphic template, not a logo. Import it in Graphics \xe2\x86\x92 Library.";
  if (bytes.rfind("TVLOGO1\n", 0) != 0)
    return "This is not a Tavonel file (only .tavo files made by Tavonel Crestwork can be used).";
  // The 8 skips "TVLOGO1" and its line break. With exceptions off, bad JSON gives a discarded
  // value, which fails the object test below.
  const nlohmann::json doc = nlohmann::json::parse(bytes.begin() + 8, bytes.end(), nullptr, false);
  if (!doc.is_object()) return "The logo file is damaged: its description could not be read.";
  const auto frames = doc.find("frames");
  if (frames == doc.end() || !frames->is_array() || frames->empty())
    return "The logo file is damaged: it has no frames.";
  logo = Logo{};
  for (const auto& f : *frames) {
    if (!f.is_string()) return "The logo file is damaged: one of its frames is not a picture.";
    logo.frames.push_back(f.get<std::string>());
  }
  // Only the first frame is decoded here; the later ones are merely known to be strings.
  if (frameBytes(logo.frames.front()).empty()) return "The logo file is damaged: its first frame is empty.";
  const auto text = [&](const char* key) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto number = [&](const char* key) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  logo.name = text("name");
  logo.fps = number("fps");
  logo.width = static_cast<int32_t>(number("width"));
  logo.height = static_cast<int32_t>(number("height"));
  return "";
}

LogoImport importLogo(const fs::path& path) {
  LogoImport result;
  std::string bytes;
  if (!readLogoBytes(path, bytes, result.error)) return result;
  Logo logo;
  result.error = readLogo(bytes, logo);
  if (!result.error.empty()) return result;
  const std::vector<std::string> list = logoFolders();
  if (list.empty() || list.front().empty()) {
    result.error = "The logos folder is not set.";
    return result;
  }
  // The same file always gets the same stored name, so importing it again replaces it.
  char name[32];
  // Zero padding keeps the length at 20 even for a small hash. The last four digits also depend on
  // the file name, so the same bytes under another name usually get another stored name.
  std::snprintf(name, sizeof name, "%016llx%04x", static_cast<unsigned long long>(sys::fnv1a64(bytes)),
                static_cast<unsigned>(sys::fnv1a64(bytes + path.filename().string()) & 0xffff));
  const fs::path folder = list.front();
  std::error_code ec;
  // The error code is not looked at here: if the folder is missing, opening the temporary file
  // fails and is reported below.
  fs::create_directories(folder, ec);
  const fs::path target = folder / (std::string(name) + ".tavo");
  // Written beside the target and renamed afterwards, so a reader looking for the .tavo name does
  // not meet a half-written file.
  const fs::path temporary = folder / (std::string(name) + ".tavo.tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test lets a failed final flush show in the stream's state.
    out.close();
    if (!out) {
      fs::remove(temporary, ec);
      result.error = "The logo could not be copied into the logos folder.";
      return result;
    }
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    result.error = "The logo could not be copied into the logos folder.";
    return result;
  }
  result.ok = true;
  result.url = std::string(kLogoUrlPrefix) + name;
  result.name = logo.name.empty() ? path.stem().string() : logo.name;
  result.frameCount = static_cast<int32_t>(logo.frames.size());
  result.fps = logo.fps;
  result.width = logo.width;
  result.height = logo.height;
  return result;
}

bool logoFirstFrame(const std::string& url, std::vector<uint8_t>& bytes) {
  const std::string prefix = kLogoUrlPrefix;
  if (url.rfind(prefix, 0) != 0) return false;
  const std::string rest = url.substr(prefix.size());
  const std::string name = rest.substr(0, 20);
  // The name must be followed by the end of the URL or a slash; whatever comes after the slash is
  // ignored.
  if (!isStoredName(name) || (rest.size() > 20 && rest[20] != '/')) return false;
  for (const std::string& folder : logoFolders()) {
    const fs::path file = fs::path(folder) / (name + ".tavo");
    std::error_code ec;
    if (folder.empty() || !fs::is_regular_file(file, ec)) continue;
    std::string data, error;
    Logo logo;
    // The first folder that has the file decides: if that copy cannot be read, later folders are
    // not tried.
    if (!readLogoBytes(file, data, error) || !readLogo(data, logo).empty()) return false;
    bytes = frameBytes(logo.frames.front());
    return !bytes.empty();
  }
  return false;
}

}  // namespace tavonel::gfx
