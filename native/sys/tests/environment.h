#pragma once
// What a test changes of its process's surroundings, and reads back from them: environment variables
// (and the time zone) restored when the test ends, so the next case in the process finds them as they
// were; and what a command line of the test's own prints.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace systest {

struct ScopedEnv {
  std::map<std::string, std::optional<std::string>> saved;
  ScopedEnv(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = std::getenv(n);
      saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
    }
  }
  ~ScopedEnv() {
    for (auto& [n, v] : saved) {
      if (v) ::setenv(n.c_str(), v->c_str(), 1);
      else ::unsetenv(n.c_str());
    }
    ::tzset();
  }
};

// What a shell command prints on its standard output (the test's own command lines only).
inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace systest
