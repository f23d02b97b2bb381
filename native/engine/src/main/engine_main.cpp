#include "main/engine_main.h"

namespace engine {

int engine_main(const std::vector<std::string>& args) {
  (void)args;
  return 0;
}

}  // namespace engine
