#pragma once
// Reading a file of /proc in tests that look through the machine's processes for the children a program
// started. A process can end between the listing of /proc and the reading of its files; the read then
// fails (ESRCH) and the stream buffer throws, so such a process reads as empty and is passed over.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace systest {

inline std::string readProcFile(const std::filesystem::path& path) {
  try {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

}  // namespace systest
