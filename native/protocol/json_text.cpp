/*
 * Appends strings, doubles and code points to a caller's buffer as JSON text, with one variant
 * that returns a double as a new string. The functions share no state, and what the buffer already
 * holds is left as it was. Both number writers start from the shortest digits std::to_chars gives
 * and then reshape them, so the result does not depend on the locale.
 */
#include "protocol/json_text.h"

#include <charconv>
#include <cmath>

namespace protocol {

namespace {

// The escape of a byte, or null when it goes as it is.
const char* escape_of(unsigned char c, bool all_controls) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return all_controls ? "\\b" : nullptr;
    case '\f': return all_controls ? "\\f" : nullptr;
    default: return nullptr;
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text, bool all_controls) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  // Unsigned, so the bytes of multi-byte UTF-8 compare above 0x20 and go through unchanged.
  for (unsigned char c : text) {
    if (const char* e = escape_of(c, all_controls)) {
      out += e;
    } else if (c < 0x20 && all_controls) {
      out += "\\u00";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

void append_json_f64(std::string& out, double v) {
  // to_chars would write "inf" or "nan", which JSON has no form for.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // The search for a fraction must not see a '.' or 'e' from text appended earlier.
  const size_t start = out.size();
  for (const char* p = buf; p < r.ptr; ++p)
    if (*p != '+') out.push_back(*p);
  // 5 comes out as "5" and becomes "5.0"; "1e30" already has its 'e' and stays.
  if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

std::string float_text(double v) {
  // -0.0 compares equal to 0.0, so only the sign bit tells them apart.
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (!s.empty() && s[0] == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  // from_chars takes a minus sign but refuses a plus, so the plus is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  const int length = static_cast<int>(digits.size());
  const int kk = exp + 1;  // 10^(kk-1) <= |v| < 10^kk
  const int k = kk - length;
  // 1500 has digits "15" and exp 3, so kk is 4, k is 2 and the text is "1500.0". 1e16 has kk 17
  // and falls to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 12.5 has digits "125" and kk 2.
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 0.00012 has exp -4 and kk -3, so three zeros go before "12".
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return;
  }
  // A lead byte of 110, 1110 or 11110 and the top bits, then six bits in each continuation byte.
  const int more = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
  // The shifted 0xFF00 leaves the lead marker: 0xC0, 0xE0 or 0xF0 for one, two or three more
  // bytes. U+20AC gives E2 82 AC.
  out += static_cast<char>(((0xFF00u >> (more + 1)) & 0xFFu) | (cp >> (6 * more)));
  for (int k = more - 1; k >= 0; --k) out += static_cast<char>(0x80u | ((cp >> (6 * k)) & 0x3Fu));
}

}  // namespace protocol
