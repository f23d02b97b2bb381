// Feeds arbitrary bytes to the command reader. Beyond the sanitizers it checks that a line reads
// the same way twice (the reader keeps no state) and that a refused line always has a reason.
#include "main/command.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const engine::ReadResult first = engine::read_command(line);
  const engine::ReadResult second = engine::read_command(line);
  if (first.command.has_value() != second.command.has_value() || first.reason != second.reason) std::abort();
  if (first.command) {
    if (first.command->index() >= engine::command_count || !first.reason.empty()) std::abort();
  } else if (first.reason.empty()) {
    std::abort();
  }
  return 0;
}
