#include <string>
#include <vector>

#include "app/main/program.h"

int main(int argc, char** argv) {
  return tavonel::runProgram(std::vector<std::string>(argv, argv + argc));
}
