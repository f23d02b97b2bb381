#include <string>
#include <vector>

#include "app/main/program.h"
#include "app/shell/relaunch.h"

int main(int argc, char** argv) {
  const int result = tavonel::runProgram(std::vector<std::string>(argv, argv + argc));
  // Asked for by an update's "Restart and update": everything of this run has been let go.
  if (const std::string again = tavonel::relaunchProgram(); result == 0 && !again.empty())
    tavonel::relaunchNow(again, argv);
  return result;
}
