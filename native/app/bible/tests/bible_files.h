#pragma once
// Small translation files written by the tests into a fresh folder under the system's temporary folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace bibletest {

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    path = std::filesystem::temp_directory_path() /
           ("tavonel-bible-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories((path / name).parent_path());
    std::ofstream(path / name, std::ios::binary) << text;
    return path / name;
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace bibletest
