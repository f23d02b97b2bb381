#pragma once
// The whole life of the tavonel-engine process: arguments, sections, "ready", the command loop, shutdown.
#include <string>
#include <vector>

namespace engine {

int engine_main(const std::vector<std::string>& args);

}  // namespace engine
