#pragma once
// Logo files (".tavo" that begin "TVLOGO1" and a line feed, then JSON) as the graphics pages use them:
// imported into the logos folder under a stored name and shown by their first frame.
//
// The JSON: {"name": display name, "fps": frames per second, "width", "height", "frames": [the
// encoded picture of each frame in Base64, or as a data URL]}.
//
//   setLogoFolders (folders)     where stored logos live; the first one receives imports
//   importLogo (path)            copies a logo file into the first folder; ok, or a whole-sentence error
//   logoFirstFrame (url, bytes)  the encoded first frame of "qhmedia://tavologo/<20 hex digits>[/...]"
//   readLogo (bytes, logo)       the logo in a file's bytes, or the sentence why it cannot be used
//
// The folder list is guarded by its own lock; the rest keeps no state.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavonel::gfx {

inline constexpr uint64_t kLargestLogoFile = 40ull * 1024 * 1024;
inline constexpr const char* kLogoUrlPrefix = "qhmedia://tavologo/";

struct LogoImport {
  bool ok = false;
  std::string error;
  std::string url;
  std::string name;
  int32_t frameCount = 0;
  double fps = 0;
  int32_t width = 0, height = 0;
};

struct Logo {
  std::string name;
  double fps = 0;
  int32_t width = 0, height = 0;
  std::vector<std::string> frames;  // Base64 (or data URL) text of each frame
};

void setLogoFolders(std::vector<std::string> folders);
std::vector<std::string> logoFolders();

LogoImport importLogo(const std::filesystem::path& path);
bool logoFirstFrame(const std::string& url, std::vector<uint8_t>& bytes);
// Empty text when the bytes hold a usable logo; else why not.
std::string readLogo(const std::string& bytes, Logo& logo);

}  // namespace tavonel::gfx
