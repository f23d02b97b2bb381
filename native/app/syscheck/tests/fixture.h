#pragma once
// Folders and small programs the system check's tests make for themselves.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavonel::syscheck::test {

inline std::filesystem::path scratch(const std::string& name) {
  static int serial = 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tvsyscheck-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// An executable shell script standing in for a program.
inline std::string script(const std::filesystem::path& file, const std::string& body) {
  write(file, "#!/bin/sh\n" + body + "\n");
  ::chmod(file.c_str(), 0755);
  return file.string();
}

}  // namespace tavonel::syscheck::test
