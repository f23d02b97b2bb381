// Feeds arbitrary bytes to the command reader. Beyond the sanitizers it checks that a line reads
// the same way twice (the reader keeps no state), that a refused line always has a reason, and,
// against an independent JSON parser, that no line of broken JSON is ever read as a command and
// no well-formed line is refused for its syntax.
#include "protocol/command_reader.h"
#include "sys/lines.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool syntax_fault(const std::string& reason) {
  static constexpr std::string_view kFaults[] = {
      "EOF while parsing", "expected `", "expected ident", "expected value", "invalid escape",
      "invalid number", "invalid unicode code point", "control character", "key must be a string",
      "lone leading surrogate", "unexpected end of hex escape", "trailing comma", "trailing characters"};
  for (std::string_view f : kFaults) {
    if (reason.compare(0, f.size(), f) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const protocol::ReadResult first = protocol::read_command(line);
  const protocol::ReadResult second = protocol::read_command(line);
  if (first.command.has_value() != second.command.has_value() || first.reason != second.reason) std::abort();
  if (first.command) {
    if (first.command->index() >= protocol::command_count || !first.reason.empty()) std::abort();
  } else if (first.reason.empty()) {
    std::abort();
  }
  // Lines reach the reader already checked as UTF-8 (by the engine's line reader), so only such lines
  // are compared; nor are lines with a NUL byte, which the other parser takes for the end of its input.
  if (sys::isValidUtf8(line) && line.find('\0') == std::string_view::npos) {
    const bool well_formed = nlohmann::json::accept(line);
    if (!well_formed && first.command) std::abort();
    if (well_formed && !first.command && syntax_fault(first.reason)) std::abort();
  }
  return 0;
}
