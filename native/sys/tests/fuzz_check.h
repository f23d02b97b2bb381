#pragma once
// What the fuzz harnesses share beside their stand-in servers: the stop at a broken property (what a
// harness checks beyond the sanitizers), and a scratch folder of the run's own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace systest {

// Ends the run, naming the harness and the property, when `ok` is false.
inline void fuzzCheck(const char* harness, bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s: %s\n", harness, what);
  std::abort();
}

// A new folder below the temporary folder, its name `prefix` and six letters; the run ends when none
// can be made.
inline std::filesystem::path fuzzScratchFolder(const std::string& prefix) {
  std::string dir = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(dir.data())) std::abort();
  return dir;
}

}  // namespace systest
