// A small copy of the main program's start for the single-instance tests: it chooses the data folder,
// opens the log and claims the folder. A second copy hands its file argument over and ends with 0;
// the first prints "first", then "received:<path>" for each hand-over, and ends after --count of them
// (default 1) or 60 s.
//   shell_instance_probe [--no-listen] [--count=N] [--tries=N] [file]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/data_folder.h"
#include "app/shell/instance.h"
#include "app/shell/log.h"

using namespace tavonel;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool listen = true;
  int count = 1;
  HandOverTiming timing;
  for (const std::string& a : args) {
    if (a == "--no-listen") listen = false;
    if (a.rfind("--count=", 0) == 0) count = std::atoi(a.c_str() + 8);
    if (a.rfind("--tries=", 0) == 0) timing.tries = std::atoi(a.c_str() + 8);
  }
  std::filesystem::path data = setUpDataFolder();
  openLog(logFileIn(data));
  logInfo("data folder: " + data.string());
  std::printf("data:%s\n", std::getenv("TAVONEL_DATA_DIR"));

  SingleInstance instance;
  InstanceRole role = instance.claim(instanceKey(data));
  if (role == InstanceRole::Second) {
    handOverToFirstInstance(instance.key(), fileArgument(args, std::filesystem::current_path()), timing);
    closeLog();
    return 0;
  }
  if (listen && !instance.listen()) return 2;
  std::printf("%s\n", role == InstanceRole::First ? "first" : "unprotected");
  std::fflush(stdout);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count > 0 && std::chrono::steady_clock::now() < end) {
    for (const std::string& p : instance.takeHandOvers()) {
      std::printf("received:%s\n", p.c_str());
      std::fflush(stdout);
      --count;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  closeLog();
  return count > 0 ? 3 : 0;
}
