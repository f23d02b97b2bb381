#pragma once
// The whole life of the tavonel-engine process: arguments, sections, "ready", the command loop, shutdown.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sections.h"

namespace engine {

namespace main {
// The value of a numeric option: the successor of its first occurrence, a decimal number with an
// optional "+", at most 4294967295; anything else gives the default.
uint32_t arg_u32(const std::vector<std::string>& args, std::string_view name, uint32_t fallback);
}  // namespace main

// Engine parameters from the command line, with the limits applied. `pid` names the default base.
EngineParams parse_engine_params(const std::vector<std::string>& args, long pid);
// Removes the shared-memory names a killed engine with the same process id left behind, when the base
// name is the default one made from `pid` (no live process can own those); returns how many.
int clear_stale_sections(const EngineParams& params, long pid);

// True for a line that holds nothing but white space (any Unicode white space).
bool is_blank_line(std::string_view line);

int engine_main(const std::vector<std::string>& args);

}  // namespace engine
