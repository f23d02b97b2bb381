#pragma once
// The one private folder of the tests of every program: made fresh by mkdtemp (so no two tests, in one
// process or side by side, ever share one), readable by its owner only, and removed with all it holds
// when it goes. Its name is short, so the socket paths a test makes below it stay within the 107 bytes
// a Unix socket's path may take. With it, whole-file reads and writes of the test's own files.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace systest {

struct TempFolder {
  std::filesystem::path path;

  // `tag` starts the folder's name, so a folder a failed test left behind says whose it was.
  explicit TempFolder(std::string_view tag = "tv") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();  // no folder: nothing the test does could hold
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::filesystem::path operator/(std::string_view name) const { return path / name; }
  // Writes `bytes` to the file `name` below the folder (its folders made as needed); the file's path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path file = path / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  // The folder, or the file `name` below it, as text: for command lines, JSON and the like.
  std::string str(std::string_view name = {}) const { return name.empty() ? path.string() : (path / name).string(); }
};

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Removes `folder` when the process exits: for a folder made once and shared by every test of a
// program.
inline void removeAtExit(const std::string& folder) {
  static std::vector<std::string> made;
  if (made.empty())
    std::atexit([] {
      for (const std::string& f : made) {
        std::error_code ec;
        std::filesystem::remove_all(f, ec);
      }
    });
  made.push_back(folder);
}

}  // namespace systest
