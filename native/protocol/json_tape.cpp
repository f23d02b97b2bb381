#include "protocol/json_tape.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "protocol/json_text.h"

namespace protocol::json {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct StringTable {
  bool plain[256];  // bytes a string may hold without a closer look
  constexpr StringTable() : plain() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c != '"' && c != '\\';
  }
};
constexpr StringTable kStringTable;

// How a container closes and how its faults are worded.
struct Brackets {
  char close;
  const char* eof;
  const char* expected;  // neither a separator nor the close
};
const Brackets& brackets(Kind kind) {
  static constexpr Brackets list{']', "EOF while parsing a list", "expected `,` or `]`"};
  static constexpr Brackets map{'}', "EOF while parsing an object", "expected `,` or `}`"};
  return kind == Kind::array ? list : map;
}

}  // namespace

std::string describe(const Node& n, const Text& t) {
  switch (n.kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return n.flag ? "boolean `true`" : "boolean `false`";
    case Kind::integer:
      return "integer `" + std::string(t.line.substr(n.off, n.len)) + "`";
    case Kind::floating:
      return "floating point `" + float_text(n.num) + "`";
    case Kind::string: {
      std::string s = "string ";
      append_quoted(s, t.of(n), false);
      return s;
    }
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "";
}

double integer_value(const Node& n, const Text& t) {
  if (!n.big) {
    double d = static_cast<double>(n.mag);
    return n.flag ? -d : d;
  }
  double d = 0;
  std::string_view lit = t.line.substr(n.off, n.len);
  std::from_chars(lit.data(), lit.data() + lit.size(), d);  // range was checked when it was read
  return d;
}

bool Parser::fail(std::string_view msg, size_t p) {
  size_t line_start = 0;
  size_t line = 1;
  for (size_t k = 0; k < p; ++k) {
    if (s_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  err.assign(msg);
  err += " at line ";
  err += std::to_string(line);
  err += " column ";
  err += std::to_string(p - line_start);
  return false;
}

void Parser::skip_ws() {
  while (i_ < n_ && is_ws(s_[i_])) ++i_;
}

bool Parser::hex4(uint32_t& v) {
  v = 0;
  for (int k = 0; k < 4; ++k) {
    if (i_ >= n_) return fail_after("EOF while parsing a string");
    char c = s_[i_++];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return fail_after("invalid escape");
    v = (v << 4) | d;
  }
  return true;
}

bool Parser::string(Node& out) {
  ++i_;
  const size_t start = i_;
  while (i_ < n_ && kStringTable.plain[static_cast<unsigned char>(s_[i_])]) ++i_;
  if (i_ < n_ && s_[i_] == '"') {
    out.kind = Kind::string;
    out.flag = false;
    out.off = static_cast<uint32_t>(start);
    out.len = static_cast<uint32_t>(i_ - start);
    ++i_;
    return true;
  }
  const size_t boff = scratch_.size();
  scratch_.append(s_.data() + start, i_ - start);
  for (;;) {
    if (i_ >= n_) return fail_after("EOF while parsing a string");
    const char c = s_[i_];
    if (c == '"') {
      ++i_;
      break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      ++i_;
      return fail_after("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      const size_t from = i_;
      while (i_ < n_ && kStringTable.plain[static_cast<unsigned char>(s_[i_])]) ++i_;
      scratch_.append(s_.data() + from, i_ - from);
      continue;
    }
    ++i_;
    if (i_ >= n_) return fail_after("EOF while parsing a string");
    const char e = s_[i_++];
    switch (e) {
      case '"': scratch_ += '"'; break;
      case '\\': scratch_ += '\\'; break;
      case '/': scratch_ += '/'; break;
      case 'b': scratch_ += '\b'; break;
      case 'f': scratch_ += '\f'; break;
      case 'n': scratch_ += '\n'; break;
      case 'r': scratch_ += '\r'; break;
      case 't': scratch_ += '\t'; break;
      case 'u': {
        uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_after("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i_ >= n_) return fail_after("EOF while parsing a string");
          if (s_[i_] != '\\') {
            ++i_;
            return fail_after("unexpected end of hex escape");
          }
          ++i_;
          if (i_ >= n_) return fail_after("EOF while parsing a string");
          if (s_[i_] != 'u') {
            ++i_;
            return fail_after("unexpected end of hex escape");
          }
          ++i_;
          uint32_t lo;
          if (!hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return fail_after("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          if (cp > 0x10FFFF) return fail_after("invalid unicode code point");
        }
        append_utf8(scratch_, cp);
        break;
      }
      default:
        return fail_after("invalid escape");
    }
  }
  out.kind = Kind::string;
  out.flag = true;
  out.off = static_cast<uint32_t>(boff);
  out.len = static_cast<uint32_t>(scratch_.size() - boff);
  return true;
}

bool Parser::ident(const char* rest) {
  ++i_;
  for (const char* p = rest; *p; ++p) {
    if (i_ >= n_) return fail_after("EOF while parsing a value");
    if (s_[i_++] != *p) return fail_after("expected ident");
  }
  return true;
}

bool Parser::number(Node& out) {
  const size_t start = i_;
  bool neg = false;
  if (s_[i_] == '-') {
    neg = true;
    ++i_;
  }
  uint64_t mag = 0;
  bool big = false;
  if (i_ >= n_) return fail_after("invalid number");
  if (s_[i_] == '0') {
    ++i_;
    if (i_ < n_ && is_digit(s_[i_])) return fail_at("invalid number");
  } else if (is_digit(s_[i_])) {
    while (i_ < n_ && is_digit(s_[i_])) {
      const uint64_t d = static_cast<uint64_t>(s_[i_] - '0');
      if (!big) {
        if (mag > (std::numeric_limits<uint64_t>::max() - d) / 10) big = true;
        else mag = mag * 10 + d;
      }
      ++i_;
    }
  } else {
    ++i_;
    return fail_after("invalid number");
  }
  bool floating = false;
  long exp_value = 0;  // only to tell overflow from underflow
  size_t int_end = i_;
  if (i_ < n_ && s_[i_] == '.') {
    floating = true;
    ++i_;
    if (i_ >= n_) return fail_at("EOF while parsing a value");
    if (!is_digit(s_[i_])) return fail_at("invalid number");
    while (i_ < n_ && is_digit(s_[i_])) ++i_;
  }
  if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
    floating = true;
    ++i_;
    bool eneg = false;
    if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) {
      eneg = s_[i_] == '-';
      ++i_;
    }
    if (i_ >= n_) return fail_after("EOF while parsing a value");
    if (!is_digit(s_[i_])) {
      ++i_;
      return fail_after("invalid number");
    }
    while (i_ < n_ && is_digit(s_[i_])) {
      if (exp_value < 100000000) exp_value = exp_value * 10 + (s_[i_] - '0');
      ++i_;
    }
    if (eneg) exp_value = -exp_value;
  }
  out.off = static_cast<uint32_t>(start);
  out.len = static_cast<uint32_t>(i_ - start);
  if (!floating && !big) {
    out.kind = Kind::integer;
    out.flag = neg;
    out.big = false;
    out.mag = mag;
    return true;
  }
  double v = 0;
  auto res = std::from_chars(s_.data() + start, s_.data() + i_, v);
  if (res.ec == std::errc::result_out_of_range) {
    // Tell a value too large for double precision from one too small to be told from zero.
    long magnitude;
    size_t k = neg ? start + 1 : start;
    while (k < int_end && s_[k] == '0') ++k;
    if (k < int_end) {
      magnitude = static_cast<long>(int_end - k) + exp_value;
    } else {
      size_t f = int_end < i_ && s_[int_end] == '.' ? int_end + 1 : int_end;
      size_t zeros = 0;
      while (f < i_ && s_[f] == '0') {
        ++f;
        ++zeros;
      }
      magnitude = (f < i_ && is_digit(s_[f])) ? exp_value - static_cast<long>(zeros) : -1;
    }
    if (magnitude > 0) return fail_after("number out of range");
    v = neg ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    return fail_after("invalid number");
  }
  if (!floating) {
    out.kind = Kind::integer;
    out.flag = neg;
    out.big = true;
    out.mag = 0;
    return true;
  }
  out.kind = Kind::floating;
  out.num = v;
  return true;
}

bool Parser::value(int depth, bool store) {
  skip_ws();
  if (i_ >= n_) return fail_at("EOF while parsing a value");
  const char c = s_[i_];
  if (c == '[') return container(Kind::array, depth, store);
  if (c == '{') return container(Kind::object, depth, store);
  Node node;
  const size_t mark = scratch_.size();
  if (!scalar(node)) return false;
  if (!store) scratch_.resize(mark);
  if (store) {
    node.next = static_cast<uint32_t>(tape_.size() + 1);
    tape_.push_back(node);
  }
  return true;
}

bool Parser::scalar(Node& node) {
  const char c = s_[i_];
  switch (c) {
    case '"':
      return string(node);
    case 't':
      node.kind = Kind::boolean;
      node.flag = true;
      return ident("rue");
    case 'f':
      node.kind = Kind::boolean;
      node.flag = false;
      return ident("alse");
    case 'n':
      node.kind = Kind::null;
      return ident("ull");
    default:
      if (c == '-' || is_digit(c)) return number(node);
      return fail_at("expected value");
  }
}

size_t Parser::open(Kind kind, bool store) {
  if (!store) return 0;
  tape_.emplace_back();
  tape_.back().kind = kind;
  return tape_.size() - 1;
}
void Parser::close(size_t at, uint32_t count, bool store) {
  if (!store) return;
  tape_[at].count = count;
  tape_[at].next = static_cast<uint32_t>(tape_.size());
}

bool Parser::enter(Kind kind, bool store, size_t& at, bool& empty) {
  const Brackets& b = brackets(kind);
  ++i_;
  at = open(kind, store);
  skip_ws();
  if (i_ >= n_) return fail_at(b.eof);
  empty = s_[i_] == b.close;
  if (empty) ++i_;
  else if (kind == Kind::object && s_[i_] != '"') return fail_at("key must be a string");
  return true;
}

bool Parser::next(Kind kind, bool& done) {
  const Brackets& b = brackets(kind);
  skip_ws();
  if (i_ >= n_) return fail_at(b.eof);
  const char c = s_[i_];
  if (c == b.close) {
    ++i_;
    done = true;
    return true;
  }
  if (c != ',') return fail_at(b.expected);
  ++i_;
  skip_ws();
  if (i_ >= n_) return fail_at("EOF while parsing a value");
  if (s_[i_] == b.close) return fail_at("trailing comma");
  if (kind == Kind::object && s_[i_] != '"') return fail_at("key must be a string");
  done = false;
  return true;
}

bool Parser::container(Kind kind, int depth, bool store) {
  if (depth + 1 > kMaxDepth) return fail_at("recursion limit exceeded");
  size_t at;
  bool done;
  if (!enter(kind, store, at, done)) return false;
  uint32_t count = 0;
  while (!done) {
    const bool read = kind == Kind::object ? member(depth, store) : value(depth + 1, store);
    if (!read || !next(kind, done)) return false;
    ++count;
  }
  close(at, count, store);
  return true;
}

bool Parser::colon() {
  skip_ws();
  if (i_ >= n_) return fail_at(brackets(Kind::object).eof);
  if (s_[i_] != ':') return fail_at("expected `:`");
  ++i_;
  return true;
}

bool Parser::member(int depth, bool store) {
  Node key;
  const size_t mark = scratch_.size();
  if (!string(key)) return false;
  if (store) {
    key.next = static_cast<uint32_t>(tape_.size() + 1);
    tape_.push_back(key);
  } else {
    scratch_.resize(mark);
  }
  return colon() && value(depth + 1, store);
}

}  // namespace protocol::json
