#include "app/shell/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/shell/log.h"

namespace tavonel {

namespace {
std::mutex gLock;
std::string gProgram;
}  // namespace

void requestRelaunch(std::string program) {
  std::lock_guard<std::mutex> g(gLock);
  gProgram = std::move(program);
}

std::string relaunchProgram() {
  std::lock_guard<std::mutex> g(gLock);
  return gProgram;
}

void relaunchNow(const std::string& program, char** argv) {
  std::vector<char*> args;
  args.push_back(const_cast<char*>(program.c_str()));
  for (int i = 1; argv && argv[i]; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  // The log is closed by now: the operator sees this on the terminal, if any.
  std::fprintf(stderr, "Tavonel could not start again from %s: %s\n", program.c_str(), std::strerror(errno));
}

}  // namespace tavonel
