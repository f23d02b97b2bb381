#include "main/engine_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return engine::engine_main(args);
}
