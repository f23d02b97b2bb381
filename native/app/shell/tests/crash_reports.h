#pragma once
// The crash reports a run of the program left in its data folder, printed: a failed run's reports go
// with its failure, as the test's folder is gone after it.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "sys/tests/temp_folder.h"

namespace shelltest {

inline void printCrashReports(const std::filesystem::path& data) {
  std::error_code ec;
  if (!std::filesystem::is_directory(data / "crashes", ec)) return;
  for (const auto& e : std::filesystem::directory_iterator(data / "crashes", ec))
    if (e.path().extension() == ".dmp") std::printf("%s:\n%s\n", e.path().c_str(), systest::readFile(e.path()).c_str());
}

}  // namespace shelltest
