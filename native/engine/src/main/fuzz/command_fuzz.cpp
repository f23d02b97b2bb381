// Feeds arbitrary bytes to the command reader. Beyond the sanitizers it checks that a line reads
// the same way twice (the reader keeps no state), that a refused line always has a reason, and,
// against an independent JSON parser, that no line of broken JSON is ever read as a command and
// no well-formed line is refused for its syntax.
#include "main/command.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Lines reach the reader already checked as UTF-8, so only such lines are compared.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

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
  const engine::ReadResult first = engine::read_command(line);
  const engine::ReadResult second = engine::read_command(line);
  if (first.command.has_value() != second.command.has_value() || first.reason != second.reason) std::abort();
  if (first.command) {
    if (first.command->index() >= engine::command_count || !first.reason.empty()) std::abort();
  } else if (first.reason.empty()) {
    std::abort();
  }
  // The other parser takes a NUL byte for the end of its input, so such lines are not compared.
  if (valid_utf8(line) && line.find('\0') == std::string_view::npos) {
    const bool well_formed = nlohmann::json::accept(line);
    if (!well_formed && first.command) std::abort();
    if (well_formed && !first.command && syntax_fault(first.reason)) std::abort();
  }
  return 0;
}
