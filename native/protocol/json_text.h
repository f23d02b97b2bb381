#pragma once
// JSON text forms both sides share: quoted strings, numbers and UTF-8 out of code points.
#include <cstdint>
#include <string>
#include <string_view>

namespace protocol {

// `text` in double quotes. With `all_controls` (event lines) every control character is escaped:
// \b, \f, \n, \r, \t by name, the rest as \u00XX. Without it (the reader's reasons, which quote
// what a line held) only ", \, \n, \r and \t are, and other bytes go as they are.
void append_quoted(std::string& out, std::string_view text, bool all_controls = true);

// A double as an event member: shortest round-trip digits, exponents without "+", whole values
// with ".0", and null for what is not finite.
void append_json_f64(std::string& out, double v);

// A double as the reader's reasons name it: shortest round-trip digits, written plainly between
// 1e-5 and 1e16 and with an exponent outside, always with a fraction or an exponent.
std::string float_text(double v);

void append_utf8(std::string& out, uint32_t code_point);

}  // namespace protocol
