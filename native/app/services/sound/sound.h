#pragma once
// Where the outputs take Program's sound from, as the Program sound step last worked it out from the
// mixer's routes: host.find<sound::OutputRoutes>(), provided by the sound feature (none without it).
//
//   ndi           "master", or "bus:" and a bus letter
//   decklinkBus   the bus (0 for A, ...) the card output plays; -1: Program's own mix
#include <cstdint>
#include <string>

namespace tavonel::sound {

struct OutputRoutes {
  std::string ndi = "master";
  int32_t decklinkBus = -1;
};

}  // namespace tavonel::sound
