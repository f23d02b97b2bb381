// The strict command-line reader.
//
// Reading runs in two phases, because the tag may stand after the fields. The first phase reads
// the JSON text into a flat tape of values (containers know where their subtree ends, so skipping
// is constant time) and finds the tag; its faults carry the line and column. The second phase
// reads the kept members by the command's field table; its faults carry no position. Members a
// command does not declare are checked but never stored. Nesting is bounded (127 levels), so the
// recursion of the first phase is too, and the second phase recurses only along the fixed shape
// of the records.
#include "main/command.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>

namespace engine {

namespace {

// The place of a name is the value of its TransitionKind: kind_named casts the index found here
// straight to the enum, and transition_kind_name indexes the other way. `fade` at place 1 is kind
// 1, so the order must follow the enum.
constexpr const char* kKindNames[transition_kind_count] = {
    "cut",        "fade",       "wipe_left",  "wipe_right", "wipe_up",     "wipe_down",  "slide_left",
    "slide_right", "slide_up",  "slide_down", "push_left",  "push_right",  "push_up",    "push_down",
    "zoom",       "cross_zoom", "fly",        "fly_rotate", "cube",        "cube_zoom",  "merge",
    "barn_door",  "roller_door", "alpha_fade", "blur",      "dip",         "stinger1",   "stinger2",
    "stinger3",   "stinger4",   "stinger5",   "stinger6",   "stinger7",    "stinger8"};

// The place of a tag is the index of its alternative in the Command variant. The same number picks
// the entry in kReaders, kHasField and kFieldCounts, so a tag moved here alone would be read with
// another command's fields.
constexpr const char* kTags[command_count] = {
    "start",           "stop",            "texture_frame",  "source_open",     "source_close",
    "source_halt",     "previews",        "switcher_start", "switcher_set",    "take",
    "tbar",            "source_overlays", "fit_mode",       "preview_overlay", "composite_set",
    "program_shot",    "overlay_texture", "feed_texture",   "feed_lane",       "ndi_program",
    "call_return",     "squeeze",         "decklink_program", "display_open",  "display_close",
    "source_alias",    "inspect",         "monitor_textures", "thumb_textures", "thumb_release",
    "monitor_release", "portrait_set",    "portrait_monitor", "portrait_caption", "audio_devices",
    "gpu_probe",       "wasapi_output",   "capture_open",   "capture_close",   "plugin_scan",
    "plugin_open",     "plugin_close",    "plugin_editor",  "plugin_save_state", "source_fx",
    "source_bg",       "source_bg_mask",  "quit"};

// Builds the list quoted in the "unknown variant" reasons: one of `cut`, `fade` and so on, in
// table order.
template <size_t N>
std::string one_of(const char* const (&names)[N]) {
  std::string s = "one of ";
  for (size_t i = 0; i < N; ++i) {
    if (i) s += ", ";
    s += '`';
    s += names[i];
    s += '`';
  }
  return s;
}

// Built on first use and kept, so lines that name a known tag never pay for the list.
const std::string& tag_list() {
  static const std::string s = one_of(kTags);
  return s;
}
const std::string& kind_list() {
  static const std::string s = one_of(kKindNames);
  return s;
}

// Exact match, upper and lower case apart; returns the place of the name, or -1 when it is not in
// the list.
int find_name(std::string_view text, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (text == names[i]) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Values

enum class Kind : uint8_t { null, boolean, integer, floating, string, array, object };

// One entry of the tape. The children of a container follow it directly, an object's as key,
// value, key, value. `{"p":[1,2]}` gives object 0, key 1, array 2 and integers 3 and 4; the array
// and the object both have `next` 5, so a reader skips either without visiting its children.
struct Node {
  Kind kind = Kind::null;
  bool flag = false;  // boolean: its value; integer: negative; string: text lives in the scratch
  bool big = false;   // integer: beyond 64 bits
  uint32_t next = 0;  // tape index just past this value
  uint32_t off = 0;   // string: text; integer: its literal in the line
  uint32_t len = 0;
  uint32_t count = 0;  // array elements, object members
  // `kind` tells which member may be read: `mag` for an integer, `num` for a floating value.
  union {
    uint64_t mag;  // integer magnitude (when not big)
    double num;    // floating value
  };
  Node() : mag(0) {}
};

// Finds the characters of a string node, in the line or in the scratch. It holds a pointer to the
// scratch and nodes hold offsets, because the scratch may move as it grows. A view taken from it
// is therefore good only until the scratch changes.
struct Text {
  std::string_view line;
  const std::string* scratch;
  std::string_view of(const Node& n) const {
    return n.flag ? std::string_view(*scratch).substr(n.off, n.len) : line.substr(n.off, n.len);
  }
};

// Shortest round-trip digits, written plainly between 1e-5 and 1e16 and with an exponent outside,
// and always with a fraction or an exponent so a float never looks like an integer.
std::string float_text(double v) {
  // Zero is settled here because it has no leading digit to place, and its sign must still show.
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  // Scientific form without a precision gives the fewest digits that read back to the same value,
  // such as `1.5e+03`. The digits and the exponent are then taken apart and laid out anew.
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
  // from_chars takes a minus sign but no plus sign, so a plus is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  const int length = static_cast<int>(digits.size());
  const int kk = exp + 1;  // 10^(kk-1) <= |v| < 10^kk
  // Zeros to add after the digits when positive. For 1500, digits `15` and exponent 3 give kk 4
  // and k 2, hence `1500.0`.
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 12.5 has digits `125` and kk 2, which gives `12`, the
    // point and `5`.
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small values get -kk zeros after the point: 0.00012 has digits `12` and kk -3, so three
    // zeros come first.
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    // Outside the plain range the first digit stands alone and the exponent has no plus sign: 1e16
    // has kk 17 and is written `1e16`.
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

// The value as the reasons name it.
std::string describe(const Node& n, const Text& t) {
  switch (n.kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return n.flag ? "boolean `true`" : "boolean `false`";
    case Kind::integer:
      // Quoted as it was typed, so an integer beyond 64 bits appears with all its digits.
      return "integer `" + std::string(t.line.substr(n.off, n.len)) + "`";
    case Kind::floating:
      return "floating point `" + float_text(n.num) + "`";
    case Kind::string: {
      std::string s = "string \"";
      // Puts back the escapes for quotes, backslashes, line breaks and tabs, so the reason stays
      // on one line for these; other bytes are copied as they are.
      for (char c : t.of(n)) {
        switch (c) {
          case '"': s += "\\\""; break;
          case '\\': s += "\\\\"; break;
          case '\n': s += "\\n"; break;
          case '\r': s += "\\r"; break;
          case '\t': s += "\\t"; break;
          default: s += c;
        }
      }
      s += '"';
      return s;
    }
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "";
}

// For an integer within 64 bits the value is built from magnitude and sign. A bigger one has no
// stored magnitude, so its digits are read again from the line.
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

// ---------------------------------------------------------------------------------------------
// First phase: the JSON text

constexpr int kMaxDepth = 127;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Filled at compile time. Everything but control characters, the quote and the backslash is plain;
// that includes bytes from 0x80 up, so UTF-8 text passes through in long runs.
struct StringTable {
  bool plain[256];  // bytes a string may hold without a closer look
  constexpr StringTable() : plain() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c != '"' && c != '\\';
  }
};
constexpr StringTable kStringTable;

// Appends one code point in one to four bytes: U+20AC becomes E2 82 AC. The caller has already
// joined surrogate pairs and refused lone halves.
void append_utf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Walks the line with one cursor, `i_`. A method that fails leaves its reason in `err` and returns
// false, and callers return at once, so the first fault is the one reported. LineReader moves the
// cursor itself for the outermost container. Tape and scratch are borrowed and must outlive the
// parser.
class Parser {
 public:
  Parser(std::string_view line, std::vector<Node>& tape, std::string& scratch)
      : s_(line), n_(line.size()), tape_(tape), scratch_(scratch) {}

  std::string_view s_;
  size_t n_;
  size_t i_ = 0;
  std::vector<Node>& tape_;
  std::string& scratch_;
  std::string err;

  Text text() const { return Text{s_, &scratch_}; }

  // A fault found while looking at the byte under the cursor.
  bool fail_at(std::string_view msg) { return fail(msg, std::min(n_, i_ + 1)); }
  // A fault found after taking what the cursor passed.
  bool fail_after(std::string_view msg) { return fail(msg, i_); }
  // `p` is the number of bytes taken, so columns count bytes from 1: a bad byte at index 4 of the
  // first line gives p 5 and column 5. Lines are counted only here, so reading a good line costs
  // nothing for it.
  bool fail(std::string_view msg, size_t p) {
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

  void skip_ws() {
    while (i_ < n_ && is_ws(s_[i_])) ++i_;
  }

  // Takes exactly four hex digits, in either case: `00e9` gives 0xE9. The cursor has passed a bad
  // digit before the fault is reported, so the column points at that digit.
  bool hex4(uint32_t& v) {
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

  // At the opening quote. Fills `out` (kind string) without touching the tape.
  bool string(Node& out) {
    ++i_;
    const size_t start = i_;
    while (i_ < n_ && kStringTable.plain[static_cast<unsigned char>(s_[i_])]) ++i_;
    // No escape was met, so the node refers to the line itself and nothing is copied.
    if (i_ < n_ && s_[i_] == '"') {
      out.kind = Kind::string;
      out.flag = false;
      out.off = static_cast<uint32_t>(start);
      out.len = static_cast<uint32_t>(i_ - start);
      ++i_;
      return true;
    }
    // An escape, a fault or the end of the line stopped the quick scan. From here the decoded text
    // is gathered in the scratch, starting with the part already passed; `boff` marks where this
    // string begins.
    const size_t boff = scratch_.size();
    scratch_.append(s_.data() + start, i_ - start);
    for (;;) {
      if (i_ >= n_) return fail_after("EOF while parsing a string");
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        break;
      }
      // JSON wants control characters inside strings to be escaped, so a raw line break or tab
      // ends the reading.
      if (static_cast<unsigned char>(c) < 0x20) {
        ++i_;
        return fail_after("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c != '\\') {
        // Copies the whole plain run up to the next byte of interest in one go, rather than byte
        // by byte.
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
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The largest pair gives 0x10FFFF.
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
    // Marks the text as living in the scratch, so Text::of looks there and not in the line.
    out.flag = true;
    out.off = static_cast<uint32_t>(boff);
    out.len = static_cast<uint32_t>(scratch_.size() - boff);
    return true;
  }

  // `rest` is the word without its first letter, which scalar has already matched. `nul` at the
  // end of the line is reported as an early end, `nulx` as a wrong word.
  bool ident(const char* rest) {
    ++i_;
    for (const char* p = rest; *p; ++p) {
      if (i_ >= n_) return fail_after("EOF while parsing a value");
      if (s_[i_++] != *p) return fail_after("expected ident");
    }
    return true;
  }

  // Checks the JSON form of a number by hand and sums up the digits as it goes, so an integer that
  // fits 64 bits is done without any conversion to floating point.
  bool number(Node& out) {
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
      // A leading zero must stand alone before the point or exponent: `0.5` passes, `01` does not.
      if (i_ < n_ && is_digit(s_[i_])) return fail_at("invalid number");
    } else if (is_digit(s_[i_])) {
      while (i_ < n_ && is_digit(s_[i_])) {
        const uint64_t d = static_cast<uint64_t>(s_[i_] - '0');
        if (!big) {
          // Tests before multiplying, so `mag` never wraps. With 1844674407370955161 read so far,
          // a last digit 5 still fits and gives the largest 64-bit value, while 6 sets `big`. The
          // scan then goes on to find the end of the number.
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
        // Stops growing after nine digits, which still fits a 32-bit long. Longer exponents are
        // far past any double anyway.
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
    // Reached by floating values and by integers beyond 64 bits. For the latter the result matters
    // only as a range check; integer_value reads the digits again when a field needs them.
    auto res = std::from_chars(s_.data() + start, s_.data() + i_, v);
    if (res.ec == std::errc::result_out_of_range) {
      // Tell a value too large for double precision from one too small to be told from zero.
      long magnitude;
      size_t k = neg ? start + 1 : start;
      while (k < int_end && s_[k] == '0') ++k;
      if (k < int_end) {
        // Digits before the point plus the exponent tell the size: `12e400` gives 402, too large,
        // and `1e-400` gives -399, too small.
        magnitude = static_cast<long>(int_end - k) + exp_value;
      } else {
        // Without a digit other than zero before the point, zeros after it count downwards:
        // `0.001e-400` gives -400 - 2 = -402.
        size_t f = int_end < i_ && s_[int_end] == '.' ? int_end + 1 : int_end;
        size_t zeros = 0;
        while (f < i_ && s_[f] == '0') {
          ++f;
          ++zeros;
        }
        magnitude = (f < i_ && is_digit(s_[f])) ? exp_value - static_cast<long>(zeros) : -1;
      }
      if (magnitude > 0) return fail_after("number out of range");
      // Too small for a double is no fault: the value becomes zero and keeps its sign.
      v = neg ? -0.0 : 0.0;
    } else if (res.ec != std::errc()) {
      return fail_after("invalid number");
    }
    // Keeps the kind integer, so that an integer field later reports a value out of range and not
    // a wrong type.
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

  // Reads one value at the cursor (white space first). With `store` the value goes on the tape;
  // without it the value is only checked. `depth` counts the containers already open.
  bool value(int depth, bool store) {
    skip_ws();
    if (i_ >= n_) return fail_at("EOF while parsing a value");
    const char c = s_[i_];
    if (c == '[') return array(depth, store);
    if (c == '{') return object(depth, store);
    Node node;
    // Remembers the end of the scratch, so that the decoded text of a value that is only checked
    // can be dropped again.
    const size_t mark = scratch_.size();
    if (!scalar(node)) return false;
    if (!store) scratch_.resize(mark);
    if (store) {
      // Read before the push, size + 1 is the index just after this node, which is where a scalar
      // ends.
      node.next = static_cast<uint32_t>(tape_.size() + 1);
      tape_.push_back(node);
    }
    return true;
  }

  // Reads a value that is no container into `node` and leaves the tape alone, so LineReader can
  // use it for the tag. The cursor must stand on a byte, not at the end of the line.
  bool scalar(Node& node) {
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

  // Puts the container on the tape before its children and returns its index. An index is needed
  // because pushing the children may move the tape, which would break a reference.
  size_t open(Kind kind, bool store) {
    if (!store) return 0;
    tape_.emplace_back();
    tape_.back().kind = kind;
    return tape_.size() - 1;
  }
  // Completes the entry made by open, once the children are on the tape and their number and end
  // are known.
  void close(size_t at, uint32_t count, bool store) {
    if (!store) return;
    tape_[at].count = count;
    tape_[at].next = static_cast<uint32_t>(tape_.size());
  }

  // Depth is checked before any recursion, so a line of nothing but brackets ends in a reason
  // after 127 levels and cannot use up the stack.
  bool array(int depth, bool store) {
    if (depth + 1 > kMaxDepth) return fail_at("recursion limit exceeded");
    ++i_;
    const size_t at = open(Kind::array, store);
    uint32_t count = 0;
    skip_ws();
    if (i_ >= n_) return fail_at("EOF while parsing a list");
    if (s_[i_] == ']') {
      ++i_;
      close(at, 0, store);
      return true;
    }
    for (;;) {
      if (!value(depth + 1, store)) return false;
      ++count;
      skip_ws();
      if (i_ >= n_) return fail_at("EOF while parsing a list");
      const char c = s_[i_];
      if (c == ']') {
        ++i_;
        break;
      }
      if (c != ',') return fail_at("expected `,` or `]`");
      ++i_;
      skip_ws();
      if (i_ >= n_) return fail_at("EOF while parsing a value");
      // Checked here so the reason names the comma; value() would only say that it expected a
      // value.
      if (s_[i_] == ']') return fail_at("trailing comma");
    }
    close(at, count, store);
    return true;
  }

  bool colon() {
    skip_ws();
    if (i_ >= n_) return fail_at("EOF while parsing an object");
    if (s_[i_] != ':') return fail_at("expected `:`");
    ++i_;
    return true;
  }

  // After a member: finds "," or "}". Sets `done` at "}".
  bool member_end(bool& done) {
    skip_ws();
    if (i_ >= n_) return fail_at("EOF while parsing an object");
    const char c = s_[i_];
    if (c == '}') {
      ++i_;
      done = true;
      return true;
    }
    if (c != ',') return fail_at("expected `,` or `}`");
    ++i_;
    skip_ws();
    if (i_ >= n_) return fail_at("EOF while parsing a value");
    if (s_[i_] == '}') return fail_at("trailing comma");
    // string() skips one byte without looking at it, so the opening quote must be made sure of
    // before the loop goes round.
    if (s_[i_] != '"') return fail_at("key must be a string");
    done = false;
    return true;
  }

  // Keys and values go on the tape in turn, and `count` counts pairs. Repeated keys are not looked
  // for here; read_struct_map finds them among the declared fields.
  bool object(int depth, bool store) {
    if (depth + 1 > kMaxDepth) return fail_at("recursion limit exceeded");
    ++i_;
    const size_t at = open(Kind::object, store);
    uint32_t count = 0;
    skip_ws();
    if (i_ >= n_) return fail_at("EOF while parsing an object");
    if (s_[i_] == '}') {
      ++i_;
      close(at, 0, store);
      return true;
    }
    if (s_[i_] != '"') return fail_at("key must be a string");
    for (bool done = false; !done;) {
      Node key;
      const size_t mark = scratch_.size();
      if (!string(key)) return false;
      if (store) {
        key.next = static_cast<uint32_t>(tape_.size() + 1);
        tape_.push_back(key);
      } else {
        scratch_.resize(mark);
      }
      if (!colon() || !value(depth + 1, store)) return false;
      ++count;
      if (!member_end(done)) return false;
    }
    close(at, count, store);
    return true;
  }
};

// ---------------------------------------------------------------------------------------------
// Second phase: typed reading of the kept members

struct Reader {
  const std::vector<Node>& tape;
  Text text;
  std::string err;

  const Node& at(uint32_t n) const { return tape[n]; }
  std::string_view str(uint32_t n) const { return text.of(tape[n]); }

  // Gives reasons such as: invalid type: boolean `true`, expected a string. `n` is the tape index
  // of the value at fault.
  bool wrong(uint32_t n, std::string_view expected) {
    err = "invalid type: " + describe(tape[n], text) + ", expected ";
    err += expected;
    return false;
  }
  bool out_of_range(uint32_t n, std::string_view expected) {
    err = "invalid value: " + describe(tape[n], text) + ", expected ";
    err += expected;
    return false;
  }
};

// The pattern of the readers below: `type` is what a field holds, and `read` fills it from the
// tape entry `n` or gives a reason. Opt, List and Arr take another reader as a parameter, so
// nested shapes are put together at compile time.
struct Str {
  using type = std::string;
  static bool read(Reader& r, uint32_t n, type& out) {
    if (r.at(n).kind != Kind::string) return r.wrong(n, "a string");
    // Copies the text, so the finished command depends on neither the line nor the scratch.
    out.assign(r.str(n));
    return true;
  }
};

struct Bool {
  using type = bool;
  static bool read(Reader& r, uint32_t n, type& out) {
    if (r.at(n).kind != Kind::boolean) return r.wrong(n, "a boolean");
    out = r.at(n).flag;
    return true;
  }
};

template <class T, const std::string_view& Name>
struct Int {
  using type = T;
  static bool read(Reader& r, uint32_t n, type& out) {
    const Node& x = r.at(n);
    // A number with a fraction or exponent is not taken as an integer, whatever its value: `3.0`
    // is a wrong type here.
    if (x.kind != Kind::integer) return r.wrong(n, Name);
    if (!x.big) {
      // `-0` has the sign flag but no magnitude, and counts as 0 even for unsigned types.
      if (!x.flag || x.mag == 0) {
        if (x.mag <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
          out = static_cast<T>(x.mag);
          return true;
        }
      } else if constexpr (std::is_signed_v<T>) {
        // The negative side reaches one further: for i32 a magnitude of 2147483648 is accepted and
        // gives the lowest value. It is negated in 64 bits first, where this cannot overflow.
        if (x.mag <= static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1) {
          out = static_cast<T>(-static_cast<int64_t>(x.mag));
          return true;
        }
      }
    }
    // Reached by integers beyond 64 bits, by negative ones for unsigned types and by those past
    // the range of T: 300 for a u8 ends here.
    return r.out_of_range(n, Name);
  }
};
constexpr std::string_view kU8 = "u8", kU32 = "u32", kU64 = "u64", kUsize = "usize", kI32 = "i32";
using U8 = Int<uint8_t, kU8>;
using U32 = Int<uint32_t, kU32>;
using U64 = Int<uint64_t, kU64>;
using Usize = Int<size_t, kUsize>;
using I32 = Int<int32_t, kI32>;

// Rounds to single precision; a value past the largest float becomes an infinity of its sign,
// as rounding would give, without relying on an out-of-range conversion.
float to_f32(double d) {
  // The midpoint between the largest float and the next power of two. A tie rounds to even, here
  // to infinity, which is why the comparison includes the value itself.
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  if (d >= kRoundsToInfinity) return std::numeric_limits<float>::infinity();
  if (d <= -kRoundsToInfinity) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

struct F32 {
  using type = float;
  static bool read(Reader& r, uint32_t n, type& out) {
    const Node& x = r.at(n);
    if (x.kind == Kind::floating) {
      out = to_f32(x.num);
    } else if (x.kind == Kind::integer && !x.big) {
      // Rounded once, from the exact integer.
      out = x.flag ? -static_cast<float>(x.mag) : static_cast<float>(x.mag);
    } else if (x.kind == Kind::integer) {
      // Beyond 64 bits there is no exact magnitude to convert, so the value goes through double.
      out = to_f32(integer_value(x, r.text));
    } else {
      return r.wrong(n, "f32");
    }
    return true;
  }
};

struct F64 {
  using type = double;
  static bool read(Reader& r, uint32_t n, type& out) {
    const Node& x = r.at(n);
    if (x.kind == Kind::floating) out = x.num;
    else if (x.kind == Kind::integer) out = integer_value(x, r.text);
    else return r.wrong(n, "f64");
    return true;
  }
};

// Shared by the two spellings of a transition. Leaves `out` alone when the name is unknown.
bool kind_named(Reader& r, std::string_view name, TransitionKind& out) {
  int k = find_name(name, kKindNames, transition_kind_count);
  if (k < 0) {
    r.err = "unknown variant `" + std::string(name) + "`, expected " + kind_list();
    return false;
  }
  out = static_cast<TransitionKind>(k);
  return true;
}

struct KindTok {
  using type = TransitionKind;
  // Accepts a plain name, `"fade"`, or a map with that name as its one key and nothing in it:
  // `{"fade":null}` or `{"fade":{}}`.
  static bool read(Reader& r, uint32_t n, type& out) {
    const Node& x = r.at(n);
    if (x.kind == Kind::string) return kind_named(r, r.str(n), out);
    if (x.kind != Kind::object) return r.wrong(n, "string or map");
    if (x.count != 1) {
      r.err = "invalid value: map, expected map with a single key";
      return false;
    }
    // The object has one member, so by the tape's layout its key is at n + 1 and its value at n +
    // 2.
    if (!kind_named(r, r.str(n + 1), out)) return false;
    const Node& v = r.at(n + 2);
    if (v.kind == Kind::null || (v.kind == Kind::object && v.count == 0)) return true;
    return r.wrong(n + 2, "unit");
  }
};

// null clears the option. A field that is not in the line never gets here and keeps the default of
// its struct.
template <class E>
struct Opt {
  using type = std::optional<typename E::type>;
  static bool read(Reader& r, uint32_t n, type& out) {
    if (r.at(n).kind == Kind::null) {
      out.reset();
      return true;
    }
    // The inner reader writes into the option's own storage, so there has to be a value before it
    // runs.
    out.emplace();
    return E::read(r, n, *out);
  }
};

template <class E>
struct List {
  using type = std::vector<typename E::type>;
  static bool read(Reader& r, uint32_t n, type& out) {
    const Node& x = r.at(n);
    if (x.kind != Kind::array) return r.wrong(n, "a sequence");
    out.clear();
    out.reserve(x.count);
    uint32_t child = n + 1;
    for (uint32_t k = 0; k < x.count; ++k) {
      out.emplace_back();
      if (!E::read(r, child, out.back())) return false;
      // Jumps to the entry after the whole element. With records or lists as elements, child + 1
      // would land inside the element.
      child = r.at(child).next;
    }
    return true;
  }
};

std::string elements_in_sequence(size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

// Takes exactly N elements. `[1,2]` for four floats fails with "invalid length 2, expected an
// array of length 4".
template <class E, size_t N>
struct Arr {
  using type = std::array<typename E::type, N>;
  static bool read(Reader& r, uint32_t n, type& out) {
    static const std::string expected = "an array of length " + std::to_string(N);
    const Node& x = r.at(n);
    if (x.kind != Kind::array) return r.wrong(n, expected);
    uint32_t child = n + 1;
    for (size_t k = 0; k < N; ++k) {
      if (k == x.count) {
        r.err = "invalid length " + std::to_string(k) + ", expected " + expected;
        return false;
      }
      if (!E::read(r, child, out[k])) return false;
      child = r.at(child).next;
    }
    // Surplus elements are reported after the first N were read, so a wrong type among those comes
    // first. `[1,2,3]` for two floats gives "invalid length 3, expected 2 elements in sequence".
    if (x.count > N) {
      r.err = "invalid length " + std::to_string(x.count) + ", expected " + elements_in_sequence(N);
      return false;
    }
    return true;
  }
};

// Field tables. `variant` marks a command's own fields (named "struct variant Command::<name>"),
// otherwise the struct is a payload record ("struct <name>").
template <class S>
struct Field {
  std::string_view name;
  bool required;
  // A plain function pointer: the lambdas made by TV_FIELD capture nothing, so a table entry needs
  // no allocation.
  bool (*read)(Reader&, uint32_t, S&);
};

// Declared without a body, so a struct used as a record without its RECORD or COMMAND line does
// not compile.
template <class S>
struct Schema;

template <class S>
std::string struct_label() {
  return std::string(Schema<S>::variant ? "struct variant Command::" : "struct ") + std::string(Schema<S>::name);
}

// Goes through the members in the order of the line and looks each up in the field table. A member
// the table does not know is skipped. `out` must come in with its defaults, since fields that are
// absent are left untouched.
template <class S>
bool read_struct_map(Reader& r, uint32_t n, S& out) {
  const auto& fields = Schema<S>::fields;
  constexpr size_t nf = std::size(Schema<S>::fields);
  // `seen` holds one bit for each field, so a table may not have more fields than it has bits.
  static_assert(nf <= 32);
  uint32_t seen = 0;
  const Node& obj = r.at(n);
  uint32_t key = n + 1;
  for (uint32_t m = 0; m < obj.count; ++m) {
    const uint32_t val = key + 1;
    const uint32_t after = r.at(val).next;
    const std::string_view name = r.str(key);
    for (size_t f = 0; f < nf; ++f) {
      if (fields[f].name != name) continue;
      // A repeated field is a fault and not an overwrite, even when both values are the same.
      if (seen & (1u << f)) {
        r.err = "duplicate field `" + std::string(name) + "`";
        return false;
      }
      seen |= 1u << f;
      if (!fields[f].read(r, val, out)) return false;
      break;
    }
    key = after;
  }
  // Runs after the members, in table order: with several required fields absent, the first of the
  // table is named.
  for (size_t f = 0; f < nf; ++f) {
    if (fields[f].required && !(seen & (1u << f))) {
      r.err = "missing field `" + std::string(fields[f].name) + "`";
      return false;
    }
  }
  return true;
}

// The array form: elements fill the fields by position, so the order of a field table is part of
// the format and a new field belongs at the end.
template <class S>
bool read_struct_seq(Reader& r, uint32_t n, S& out) {
  const auto& fields = Schema<S>::fields;
  constexpr size_t nf = std::size(Schema<S>::fields);
  const uint32_t count = r.at(n).count;
  uint32_t child = n + 1;
  for (size_t f = 0; f < nf; ++f) {
    if (f < count) {
      if (!fields[f].read(r, child, out)) return false;
      child = r.at(child).next;
    } else if (fields[f].required) {
      r.err = "invalid length " + std::to_string(f) + ", expected " + struct_label<S>() + " with " +
              std::to_string(nf) + (nf == 1 ? " element" : " elements");
      return false;
    }
  }
  if (count > nf) {
    r.err = "invalid length " + std::to_string(count) + ", expected " + elements_in_sequence(nf);
    return false;
  }
  return true;
}

// Expects an object or an array and does not check for it: Rec::read tests nested records, and
// LineReader lets no other root through.
template <class S>
bool read_struct(Reader& r, uint32_t n, S& out) {
  if (r.at(n).kind == Kind::object) return read_struct_map(r, n, out);
  return read_struct_seq(r, n, out);
}

template <class R>
struct Rec {
  using type = R;
  static bool read(Reader& r, uint32_t n, type& out) {
    const Kind k = r.at(n).kind;
    if (k != Kind::object && k != Kind::array) return r.wrong(n, struct_label<R>());
    return read_struct(r, n, out);
  }
};

// Makes one table entry. The member's name becomes the field name in the JSON, so renaming a
// member changes the format. The assertion keeps the reader's type equal to the member's, so no
// value is converted silently. The reader is variadic because types such as Arr<U32, 2> hold a
// comma.
#define TV_FIELD(req, member, ...)                                                   \
  Field<Self> {                                                                      \
    #member, req, [](Reader& r, uint32_t n, Self& s) {                               \
      static_assert(std::is_same_v<decltype(s.member), typename __VA_ARGS__::type>); \
      return __VA_ARGS__::read(r, n, s.member);                                      \
    }                                                                                \
  }
// REQ makes the absence of a field a fault; with DEF the member keeps the value it was initialised
// with.
#define REQ(member, ...) TV_FIELD(true, member, __VA_ARGS__)
#define DEF(member, ...) TV_FIELD(false, member, __VA_ARGS__)
// Writes the Schema of one struct. The label is the struct's own name and appears in reasons, with
// `is_variant` choosing between "struct" and "struct variant Command::".
#define TV_SCHEMA(S, label, is_variant, ...)                   \
  template <>                                                  \
  struct Schema<S> {                                           \
    using Self = S;                                            \
    static constexpr std::string_view name = label;            \
    static constexpr bool variant = is_variant;                \
    static inline const Field<Self> fields[] = {__VA_ARGS__};  \
  };
#define RECORD(S, ...) TV_SCHEMA(S, #S, false, __VA_ARGS__)
#define COMMAND(S, ...) TV_SCHEMA(S, #S, true, __VA_ARGS__)

using F32x2 = Arr<F32, 2>;
using F32x3 = Arr<F32, 3>;
using F32x4 = Arr<F32, 4>;

// Order matters in these tables: it gives the positions in the array form, and decides which
// absent field is named first.
RECORD(StartParams, REQ(id, Str), REQ(ffmpeg, Str), REQ(fps_num, U32), REQ(fps_den, U32),
       DEF(encode, List<Str>), DEF(output, List<Str>), DEF(file, Opt<Str>), DEF(out_pix_fmt, Opt<Str>),
       DEF(gpu, Bool), DEF(source, Opt<Str>), DEF(video_delay_ms, U32), DEF(d3d11_encode, Bool),
       DEF(no_audio, Bool), DEF(audio_input, Opt<Str>), DEF(width, Opt<U32>), DEF(height, Opt<U32>))
RECORD(SourceParams, REQ(id, Str), REQ(ffmpeg, Str), REQ(input, List<Str>), REQ(max_width, U32),
       REQ(max_height, U32), DEF(alpha, Bool), DEF(audio, Bool), DEF(audio_only, Bool))
RECORD(CompPart, REQ(src, Str), REQ(rect, F32x4), DEF(opacity, F32), DEF(fit, Bool), DEF(stretch, Bool),
       DEF(clip, F32x4))
RECORD(Fx, DEF(key_on, Bool), DEF(key, F32x3), DEF(similarity, F32), DEF(smoothness, F32), DEF(spill, F32),
       REQ(lift, F32x3), REQ(gamma, F32x3), REQ(gain, F32x3), REQ(contrast, F32), REQ(pivot, F32),
       REQ(saturation, F32), REQ(temp, F32), REQ(tint, F32))
RECORD(Region, DEF(x, F32), DEF(y, F32), DEF(w, F32), DEF(h, F32), DEF(shape, Str), DEF(type, Str),
       DEF(strength, Opt<F32>), DEF(opacity, Opt<F32>), DEF(rgb, F32x3))
RECORD(Effect, REQ(type, Str), DEF(p, F32x4), DEF(key, Str), DEF(size, Arr<U32, 2>), DEF(data, Str))
RECORD(Look, REQ(consts, List<F32>), DEF(crop, F32x4), DEF(aspect, Str), DEF(pos, Bool), DEF(zoom, F32x2),
       DEF(pan, F32x2), DEF(rot, F32), DEF(effects, List<Rec<Effect>>))
RECORD(PortraitPart, REQ(src, F32x4), REQ(dst, F32x4))
RECORD(PortraitSpec, DEF(parts, List<Rec<PortraitPart>>), DEF(blur, Opt<F32x4>), DEF(bars, List<F32x4>))

COMMAND(Stop, REQ(id, Str))
COMMAND(TextureFrame, REQ(id, Str), REQ(handle, Str))
COMMAND(SourceClose, REQ(id, Str))
COMMAND(SourceHalt, REQ(id, Str))
COMMAND(Previews, REQ(width, U32), REQ(height, U32), REQ(fps, U32))
COMMAND(SwitcherStart, REQ(fps_num, U32), REQ(fps_den, U32), DEF(monitor_fps, U32))
COMMAND(SwitcherSet, DEF(program, Opt<Str>), DEF(preview, Opt<Str>), DEF(overlay, Opt<Bool>))
COMMAND(Take, REQ(to, Str), REQ(kind, KindTok), DEF(ms, U64), DEF(stinger, Opt<Str>), DEF(cut_ms, U64))
COMMAND(Tbar, REQ(to, Str), REQ(kind, KindTok), REQ(p, F32))
COMMAND(SourceOverlays, DEF(ids, List<Str>))
COMMAND(FitMode, DEF(mode, Str))
COMMAND(PreviewOverlay, DEF(id, Opt<Str>))
COMMAND(CompositeSet, REQ(id, Str), DEF(parts, Opt<List<Rec<CompPart>>>), DEF(bg, Opt<F32x4>))
COMMAND(ProgramShot, REQ(path, Str))
COMMAND(OverlayTexture, REQ(handle, Str))
COMMAND(FeedTexture, REQ(lane, Usize), REQ(handle, Str))
COMMAND(FeedLane, REQ(id, Str), DEF(lane, Opt<Usize>))
COMMAND(NdiProgram, DEF(width, U32), DEF(height, U32))
COMMAND(CallReturn, DEF(width, U32), DEF(height, U32))
COMMAND(Squeeze, DEF(rect, Opt<F32x4>), DEF(target, Opt<F32x4>), DEF(start, F64), DEF(out, F64), DEF(ms, F64))
COMMAND(DecklinkProgram, DEF(width, U32), DEF(height, U32))
COMMAND(DisplayOpen, REQ(id, Str), REQ(x, I32), REQ(y, I32), REQ(width, U32), REQ(height, U32),
        DEF(preview, Bool))
COMMAND(DisplayClose, REQ(id, Str))
COMMAND(SourceAlias, REQ(id, Str), DEF(to, Opt<Str>))
COMMAND(Inspect, DEF(id, Str), DEF(bars, Bool), DEF(feed, Bool))
COMMAND(ThumbRelease, REQ(index, Usize))
COMMAND(MonitorRelease, DEF(which, Str), REQ(index, Usize))
COMMAND(PortraitSet, REQ(spec, Rec<PortraitSpec>))
COMMAND(PortraitMonitor, DEF(width, U32), DEF(height, U32))
COMMAND(PortraitCaption, DEF(data, Str), DEF(w, U32), DEF(h, U32), DEF(dst, F32x4), DEF(slot, U8))
COMMAND(GpuProbe, REQ(width, U32), REQ(height, U32), DEF(fps, U32), DEF(frames, U32))
COMMAND(WasapiOutput, DEF(device, Opt<Str>))
COMMAND(CaptureOpen, REQ(id, Str), REQ(device, Str), DEF(pair, U32))
COMMAND(CaptureClose, REQ(id, Str))
COMMAND(PluginOpen, REQ(slot, Str), REQ(path, Str), REQ(id, Str), DEF(state, Opt<Str>))
COMMAND(PluginClose, REQ(slot, Str))
COMMAND(PluginEditor, REQ(slot, Str))
COMMAND(PluginSaveState, REQ(slot, Str))
COMMAND(SourceFx, REQ(id, Str), DEF(fx, Opt<Rec<Fx>>), DEF(regions, List<Rec<Region>>),
        DEF(look, Opt<Rec<Look>>))
COMMAND(SourceBg, REQ(id, Str), DEF(blur, Str), DEF(touch, F32))
COMMAND(SourceBgMask, REQ(id, Str), REQ(w, U32), REQ(h, U32), REQ(data, Str))

#undef COMMAND
#undef RECORD
#undef TV_SCHEMA
#undef DEF
#undef REQ
#undef TV_FIELD

// ---- per-command dispatch tables ----

template <size_t I>
bool read_one(Reader& r, uint32_t root, std::optional<Command>& out) {
  using T = std::variant_alternative_t<I, Command>;
  // An alternative without members has no Schema, so it is made without looking at the tape;
  // has_field and field_count make the same exception.
  if constexpr (std::is_empty_v<T>) {
    out.emplace(std::in_place_index<I>);
    return true;
  } else {
    // Starts from the defaults, which the fields found then overwrite. `out` is set only after the
    // whole struct was read, so a failure leaves it empty.
    T value{};
    if (!read_struct(r, root, value)) return false;
    out.emplace(std::in_place_index<I>, std::move(value));
    return true;
  }
}

// Tells the first phase whether a member is worth storing once the tag is known.
template <size_t I>
bool has_field(std::string_view key) {
  using T = std::variant_alternative_t<I, Command>;
  if constexpr (std::is_empty_v<T>) {
    return false;
  } else {
    for (const auto& f : Schema<T>::fields) {
      if (f.name == key) return true;
    }
    return false;
  }
}

template <size_t I>
constexpr size_t field_count() {
  using T = std::variant_alternative_t<I, Command>;
  if constexpr (std::is_empty_v<T>) {
    return 0;
  } else {
    return std::size(Schema<T>::fields);
  }
}

using ReadFn = bool (*)(Reader&, uint32_t, std::optional<Command>&);
using HasFieldFn = bool (*)(std::string_view);

// Makes one reader for each alternative and lists them in order, so a tag number known only at run
// time can pick code written for one type.
template <size_t... I>
constexpr std::array<ReadFn, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {&read_one<I>...};
}
template <size_t... I>
constexpr std::array<HasFieldFn, sizeof...(I)> make_has_field(std::index_sequence<I...>) {
  return {&has_field<I>...};
}
template <size_t... I>
constexpr std::array<size_t, sizeof...(I)> make_field_counts(std::index_sequence<I...>) {
  return {field_count<I>()...};
}

// These three tables are indexed by the tag's place in kTags and have command_count entries, so a
// new command needs its tag and its alternative at the same place.
constexpr auto kReaders = make_readers(std::make_index_sequence<command_count>{});
constexpr auto kHasField = make_has_field(std::make_index_sequence<command_count>{});
constexpr auto kFieldCounts = make_field_counts(std::make_index_sequence<command_count>{});

// ---------------------------------------------------------------------------------------------
// The line

class LineReader {
 public:
  LineReader(std::string_view line, std::vector<Node>& tape, std::string& scratch)
      : p_(line, tape, scratch) {}

  // Faults are looked for in a fixed order: the text of the value and its tag, then the fields,
  // then anything after the value. A bad field is thus reported before trailing characters.
  // `command` is set only when all three pass.
  ReadResult run() {
    ReadResult result;
    int tag = -1;
    if (!top(tag)) {
      result.reason = std::move(p_.err);
      return result;
    }
    Reader r{p_.tape_, p_.text(), {}};
    std::optional<Command> command;
    // The outermost container was the first thing put on the empty tape, so the root is entry 0.
    if (!kReaders[static_cast<size_t>(tag)](r, 0, command)) {
      result.reason = std::move(r.err);
      return result;
    }
    // The second phase works on the tape alone, so the cursor still stands just after the closing
    // bracket.
    p_.skip_ws();
    if (p_.i_ < p_.n_) {
      p_.fail_at("trailing characters");
      result.reason = std::move(p_.err);
      return result;
    }
    result.command = std::move(command);
    return result;
  }

 private:
  Parser p_;

  // Reads the tag value (the "cmd" member or the first element).
  bool read_tag(int& tag) {
    p_.skip_ws();
    if (p_.i_ >= p_.n_) return p_.fail_at("EOF while parsing a value");
    const char c = p_.s_[p_.i_];
    // A container can never be a tag, so it is refused at its first byte without being read.
    if (c == '{' || c == '[') {
      return p_.fail_after(std::string("invalid type: ") + (c == '{' ? "map" : "sequence") +
                           ", expected variant identifier");
    }
    Node node;
    // The tag is read into a local node and not onto the tape, so in the array form the first
    // entry after the root is the first field.
    if (!p_.scalar(node)) return false;
    if (node.kind != Kind::string) {
      return p_.fail_after("invalid type: " + describe(node, p_.text()) + ", expected variant identifier");
    }
    const std::string_view name = p_.text().of(node);
    tag = find_name(name, kTags, command_count);
    if (tag < 0) {
      return p_.fail_after("unknown variant `" + std::string(name) + "`, expected " + tag_list());
    }
    return true;
  }

  bool top(int& tag) {
    Parser& p = p_;
    p.skip_ws();
    if (p.i_ >= p.n_) return p.fail_at("EOF while parsing a value");
    const char c = p.s_[p.i_];
    if (c == '{') return top_object(tag);
    if (c == '[') return top_array(tag);
    Node node;
    // The scalar is read first, so broken text such as `tru` is reported as such; a well-formed
    // scalar then fails for its type.
    if (!p.scalar(node)) return false;
    return p.fail_after("invalid type: " + describe(node, p.text()) + ", expected internally tagged enum Command");
  }

  // Reads an object whose tag may stand at any place among the members. After it the tape holds
  // the root and the members the command declares, the ones before the tag included.
  bool top_object(int& tag) {
    Parser& p = p_;
    ++p.i_;
    const size_t root = p.open(Kind::object, true);
    uint32_t count = 0;
    p.skip_ws();
    if (p.i_ >= p.n_) return p.fail_at("EOF while parsing an object");
    if (p.s_[p.i_] == '}') {
      ++p.i_;
      return p.fail_after("missing field `cmd`");
    }
    if (p.s_[p.i_] != '"') return p.fail_at("key must be a string");
    // Members before the tag are only checked at first and remembered by where their value
    // starts; once the tag is known, those the command declares are read again onto the tape.
    // So a line keeps nothing it does not need, wherever its tag stands.
    struct Pending {
      Node key;
      size_t value_at;
    };
    std::vector<Pending> pending;
    for (bool done = false; !done;) {
      Node key;
      if (!p.string(key)) return false;
      const std::string_view name = p.text().of(key);
      if (name == "cmd") {
        // `tag` stays negative until the first tag is read, so a second one is refused even when
        // it repeats the same name.
        if (tag >= 0) return p.fail_after("duplicate field `cmd`");
        if (!p.colon() || !read_tag(tag)) return false;
        const size_t resume = p.i_;
        // In `{"p":0.5,"cmd":"tbar","to":"a","kind":"cut"}`, `p` was only checked when it was met.
        // Now that tbar is known to declare it, its key goes on the tape and the cursor returns to
        // just after its colon to store 0.5. `resume` then leads back to the comma after the tag.
        for (Pending& m : pending) {
          if (!kHasField[static_cast<size_t>(tag)](p.text().of(m.key))) continue;
          m.key.next = static_cast<uint32_t>(p.tape_.size() + 1);
          p.tape_.push_back(m.key);
          p.i_ = m.value_at;
          if (!p.value(1, true)) return false;  // checked once already; cannot fail
          ++count;
        }
        p.i_ = resume;
      } else {
        // A member that is not declared is still parsed in full below, so broken text inside it
        // fails the line.
        const bool keep = tag >= 0 && kHasField[static_cast<size_t>(tag)](name);
        if (keep) {
          key.next = static_cast<uint32_t>(p.tape_.size() + 1);
          p.tape_.push_back(key);
        }
        if (!p.colon()) return false;
        // The position is taken after the colon and before value() moves the cursor, since that is
        // where the second reading starts.
        if (tag < 0) pending.push_back(Pending{key, p.i_});
        if (!p.value(1, keep)) return false;
        if (keep) ++count;
      }
      if (!p.member_end(done)) return false;
    }
    p.close(root, count, true);
    // Comes after the closing bracket, so a fault in the text anywhere in the object is reported
    // before a missing tag.
    if (tag < 0) return p.fail_after("missing field `cmd`");
    return true;
  }

  // The array form: the first element is the tag, the rest are the fields in table order. `count`
  // leaves out the tag, so it matches the positions read_struct_seq works with.
  bool top_array(int& tag) {
    Parser& p = p_;
    ++p.i_;
    const size_t root = p.open(Kind::array, true);
    uint32_t count = 0;
    p.skip_ws();
    if (p.i_ >= p.n_) return p.fail_at("EOF while parsing a list");
    if (p.s_[p.i_] == ']') {
      ++p.i_;
      return p.fail_after("missing field `cmd`");
    }
    if (!read_tag(tag)) return false;
    // Elements past the command's fields are only counted: the line fails on its length anyway.
    const size_t fields = kFieldCounts[static_cast<size_t>(tag)];
    for (;;) {
      p.skip_ws();
      if (p.i_ >= p.n_) return p.fail_at("EOF while parsing a list");
      const char c = p.s_[p.i_];
      if (c == ']') {
        ++p.i_;
        break;
      }
      if (c != ',') return p.fail_at("expected `,` or `]`");
      ++p.i_;
      p.skip_ws();
      if (p.i_ >= p.n_) return p.fail_at("EOF while parsing a value");
      if (p.s_[p.i_] == ']') return p.fail_at("trailing comma");
      if (!p.value(1, count < fields)) return false;
      ++count;
    }
    p.close(root, count, true);
    return true;
  }
};

}  // namespace

// A value outside the enum's range gives an empty string, not null, so the result can be used as
// text without a check.
const char* transition_kind_name(TransitionKind kind) {
  const size_t k = static_cast<size_t>(kind);
  return k < transition_kind_count ? kKindNames[k] : "";
}

const char* command_tag(size_t index) { return index < command_count ? kTags[index] : ""; }

ReadResult read_command(std::string_view line) {
  // Nodes keep offsets and lengths in 32 bits. Refusing longer lines here lets the casts in the
  // parser do without checks of their own.
  if (line.size() >= std::numeric_limits<uint32_t>::max()) {
    ReadResult result;
    result.reason = "line too long";
    return result;
  }
  // Scratch kept per thread so a steady stream of lines does not allocate for the JSON itself.
  thread_local std::vector<Node> tape;
  thread_local std::string scratch;
  // Clearing keeps the memory for the next line. It also matters for the result: the root must be
  // entry 0, and nothing of the last line may remain.
  tape.clear();
  scratch.clear();
  ReadResult result = LineReader(line, tape, scratch).run();
  // clear() does not give memory back, so after an unusually large line the buffer is swapped with
  // an empty one. That way a thread does not hold on to more than 65536 nodes or 1 MiB of text;
  // the result owns its strings and is not affected.
  if (tape.capacity() > (1u << 16)) std::vector<Node>().swap(tape);
  if (scratch.capacity() > (1u << 20)) std::string().swap(scratch);
  return result;
}

}  // namespace engine
