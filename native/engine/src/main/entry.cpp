#include <cstdio>
#include <cstdlib>

#include "main/engine_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  int code = engine::engine_main(args);
  std::fflush(nullptr);
  // Worker threads may still be running; leave without running static destructors under them.
  std::_Exit(code);
}
