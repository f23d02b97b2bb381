/*
 * Turns nodes of a parsed JSON tape into typed C++ records. Each wire type is a struct with a
 * `type` and a static `read`, and Opt, List, Arr and Rec wrap others, so a record's table of
 * fields decides at compile time which readers run. A container's children start at the node after
 * it, and `next` of a child leads to its following sibling. Every `read` returns false on a fault
 * after putting the reason in the shared Reader, and callers hand that false straight up. What was
 * read before the fault stays in the output, so a record is usable only after true.
 */
#pragma once
// The second pass of reading a command line: the members kept on the tape into a record, by the
// record's wire table. Faults here carry no position. Recursion follows only the fixed shape of
// the records. Used by the command reader alone.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/command_wire.h"
#include "protocol/json_tape.h"

namespace protocol::wire {

using json::Kind;
using json::Node;

// Holds the tape by reference, so the tape must outlive the reader. One reader serves a whole
// record with everything nested in it, and err means something only after a read returned false.
struct Reader {
  const std::vector<Node>& tape;
  json::Text text;
  std::string err;

  const Node& at(uint32_t n) const { return tape[n]; }
  std::string_view str(uint32_t n) const { return text.of(tape[n]); }

  bool wrong(uint32_t n, std::string_view expected) { return fault("invalid type: ", n, expected); }
  bool out_of_range(uint32_t n, std::string_view expected) { return fault("invalid value: ", n, expected); }
  // Always false, so a reader can set the reason and leave in one return statement.
  bool fault(const char* what, uint32_t n, std::string_view expected) {
    err = what + json::describe(tape[n], text) + ", expected ";
    err += expected;
    return false;
  }
};

// "one of `a`, `b`, ..." over names 0 to count - 1, as the reasons list them.
template <class NameOf>
std::string one_of(NameOf name_of, size_t count) {
  std::string s = "one of ";
  for (size_t i = 0; i < count; ++i) {
    if (i) s += ", ";
    s += '`';
    s += name_of(i);
    s += '`';
  }
  return s;
}

// The place of `text` among names 0 to count - 1, or -1.
template <class NameOf>
int find_name(std::string_view text, NameOf name_of, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (text == name_of(i)) return static_cast<int>(i);
  }
  return -1;
}

inline std::string elements_in_sequence(size_t n) { return std::to_string(n) + " elements in sequence"; }

struct Str {
  using type = std::string;
  static bool read(Reader& r, uint32_t n, type& out) {
    if (r.at(n).kind != Kind::string) return r.wrong(n, "a string");
    // Copies the characters, so the record does not point into the line's text.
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

// Name is a reference because a string_view cannot be a template argument by value; it has to name
// an object with static storage, such as the constants below.
template <class T, const std::string_view& Name>
struct Int {
  using type = T;
  static bool read(Reader& r, uint32_t n, type& out) {
    const Node& x = r.at(n);
    if (x.kind != Kind::integer) return r.wrong(n, Name);
    // A big integer skips the range tests, which rely on mag, and is reported as out of range.
    if (!x.big) {
      // For an integer, flag is the minus sign and mag the size without it. "-0" is let through
      // here, so unsigned types accept it as 0.
      if (!x.flag || x.mag == 0) {
        if (x.mag <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
          out = static_cast<T>(x.mag);
          return true;
        }
      } else if constexpr (std::is_signed_v<T>) {
        // The negative side reaches one further: for i32, 2147483648 with a minus fits and
        // 2147483649 does not.
        if (x.mag <= static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1) {
          // Negated in 64 bits, since 2147483648 itself has no 32-bit signed form.
          out = static_cast<T>(-static_cast<int64_t>(x.mag));
          return true;
        }
      }
    }
    // Reached by 256 for u8, -1 for any unsigned type and every big integer: the kind was right,
    // the value was not.
    return r.out_of_range(n, Name);
  }
};
// Inline, so that every source file names the same object and Int<uint8_t, kU8> is one type
// throughout the program.
inline constexpr std::string_view kU8 = "u8", kU32 = "u32", kU64 = "u64", kUsize = "usize", kI32 = "i32";
struct U8 : Int<uint8_t, kU8> {};
struct U32 : Int<uint32_t, kU32> {};
struct U64 : Int<uint64_t, kU64> {};
struct Usize : Int<size_t, kUsize> {};
struct I32 : Int<int32_t, kI32> {};

// Rounds to single precision; a value past the largest float becomes an infinity of its sign,
// as rounding would give, without relying on an out-of-range conversion.
inline float to_f32(double d) {
  // Halfway between the largest float and 2^128. Rounding to even sends the tie itself upwards,
  // hence >= and not >.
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
      // mag does not serve for a big integer, so the value is worked out with the help of the
      // text.
      out = to_f32(json::integer_value(x, r.text));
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
    // Whole numbers are accepted too, so a line may write 5 where 5.0 is meant.
    if (x.kind == Kind::floating) out = x.num;
    else if (x.kind == Kind::integer) out = json::integer_value(x, r.text);
    else return r.wrong(n, "f64");
    return true;
  }
};

// Accepts a kind as a plain string or as a map with the kind as its single key and null or {} as
// the value.
struct Transition {
  using type = TransitionKind;
  static bool read(Reader& r, uint32_t n, type& out) {
    const Node& x = r.at(n);
    if (x.kind == Kind::string) return named(r, r.str(n), out);
    if (x.kind != Kind::object) return r.wrong(n, "string or map");
    if (x.count != 1) {
      r.err = "invalid value: map, expected map with a single key";
      return false;
    }
    // In a map of one member the key is node n + 1 and its value n + 2. The name is checked first,
    // so an unknown kind is reported before a wrong value.
    if (!named(r, r.str(n + 1), out)) return false;
    const Node& v = r.at(n + 2);
    if (v.kind == Kind::null || (v.kind == Kind::object && v.count == 0)) return true;
    return r.wrong(n + 2, "unit");
  }

 private:
  // The place in the list is cast to the enum, so the kinds must be numbered from 0 without gaps.
  static const char* name_of(size_t k) { return transition_kind_name(static_cast<TransitionKind>(k)); }
  static bool named(Reader& r, std::string_view name, TransitionKind& out) {
    int k = find_name(name, name_of, transition_kind_count);
    if (k < 0) {
      // Built once, at the first unknown name, and kept for later ones.
      static const std::string kinds = one_of(name_of, transition_kind_count);
      r.err = "unknown variant `" + std::string(name) + "`, expected " + kinds;
      return false;
    }
    out = static_cast<TransitionKind>(k);
    return true;
  }
};

// Handles a member that is present but null. A member that is absent never gets here and keeps
// what the record held.
template <class E>
struct Opt {
  using type = std::optional<typename E::type>;
  static bool read(Reader& r, uint32_t n, type& out) {
    if (r.at(n).kind == Kind::null) {
      out.reset();
      return true;
    }
    // The value is built in place first, so after a fault inside it the optional is not empty.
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
    // Elements the vector held before are dropped, not added to.
    out.clear();
    out.reserve(x.count);
    uint32_t child = n + 1;
    for (uint32_t k = 0; k < x.count; ++k) {
      out.emplace_back();
      if (!E::read(r, child, out.back())) return false;
      // `next` rather than child + 1, because an element that is a list or record takes up several
      // nodes.
      child = r.at(child).next;
    }
    return true;
  }
};

template <class E, size_t N>
struct Arr {
  using type = std::array<typename E::type, N>;
  static bool read(Reader& r, uint32_t n, type& out) {
    static const std::string expected = "an array of length " + std::to_string(N);
    const Node& x = r.at(n);
    if (x.kind != Kind::array) return r.wrong(n, expected);
    uint32_t child = n + 1;
    for (size_t k = 0; k < N; ++k) {
      // Must come before the read: past the last element, child no longer belongs to this array.
      // Two elements where N is 4 give "invalid length 2, expected an array of length 4".
      if (k == x.count) {
        r.err = "invalid length " + std::to_string(k) + ", expected " + expected;
        return false;
      }
      if (!E::read(r, child, out[k])) return false;
      child = r.at(child).next;
    }
    // Tested after the reads, so a bad element among the first N is reported ahead of the surplus.
    if (x.count > N) {
      r.err = "invalid length " + std::to_string(x.count) + ", expected " + elements_in_sequence(N);
      return false;
    }
    return true;
  }
};

// A record's table as the reader walks it: name, whether a line must carry the member, and how
// to read it into the record.
template <class S>
struct Fields {
  struct Entry {
    std::string_view name;
    bool required;
    // A plain function pointer hides the member's type, so members of different types fit in one
    // array.
    bool (*read)(Reader&, uint32_t, S&);
  };
  static constexpr size_t count = field_count<S>;

  // One function per member, made at compile time; the index picks both the wire type and the
  // member it writes to.
  template <size_t I>
  static bool read_at(Reader& r, uint32_t n, S& s) {
    constexpr auto f = std::get<I>(Record<S>::fields);
    using F = std::remove_cv_t<decltype(f)>;
    static_assert(std::is_same_v<typename F::type, typename F::wire::type>,
                  "a member's wire type must read into the member's own type");
    return F::wire::read(r, n, s.*(f.member));
  }
  template <size_t... I>
  static constexpr std::array<Entry, count> make(std::index_sequence<I...>) {
    // Entries keep the order of the record's table. read_record_seq matches elements by that
    // order, so moving a field in the table changes what a sequence means.
    return {Entry{std::get<I>(Record<S>::fields).name, std::get<I>(Record<S>::fields).required, &read_at<I>}...};
  }
  static constexpr std::array<Entry, count> entries = make(std::make_index_sequence<count>{});
  static_assert(count <= 32, "the members seen are kept in one 32-bit word");

  static bool has(std::string_view key) {
    for (const auto& f : entries) {
      if (f.name == key) return true;
    }
    return false;
  }
};

template <class S>
bool read_record_map(Reader& r, uint32_t n, S& out) {
  const auto& fields = Fields<S>::entries;
  // Bit f stands for entry f of the table; the duplicate test and the missing-field test both use
  // it.
  uint32_t seen = 0;
  const Node& obj = r.at(n);
  uint32_t key = n + 1;
  for (uint32_t m = 0; m < obj.count; ++m) {
    const uint32_t val = key + 1;
    // Taken from the value's node, so a nested list or record is stepped over whole, whether or
    // not the key is known.
    const uint32_t after = r.at(val).next;
    const std::string_view name = r.str(key);
    for (size_t f = 0; f < fields.size(); ++f) {
      // A key that matches no entry is passed over without a fault, even when it appears twice.
      if (fields[f].name != name) continue;
      if (seen & (1u << f)) {
        r.err = "duplicate field `" + std::string(name) + "`";
        return false;
      }
      // Set by the key's presence alone, so a required Opt member given as null counts as present.
      seen |= 1u << f;
      if (!fields[f].read(r, val, out)) return false;
      break;
    }
    key = after;
  }
  // Runs after all members were read, so a fault in a present member wins over a missing one. Of
  // several missing, the first in table order is named.
  for (size_t f = 0; f < fields.size(); ++f) {
    if (fields[f].required && !(seen & (1u << f))) {
      r.err = "missing field `" + std::string(fields[f].name) + "`";
      return false;
    }
  }
  return true;
}

template <class S>
bool read_record_seq(Reader& r, uint32_t n, S& out) {
  const auto& fields = Fields<S>::entries;
  constexpr size_t nf = Fields<S>::count;
  const uint32_t count = r.at(n).count;
  uint32_t child = n + 1;
  for (size_t f = 0; f < nf; ++f) {
    // Elements fill the table from its start, so a short sequence can only leave out fields at the
    // end, and none of those may be required.
    if (f < count) {
      if (!fields[f].read(r, child, out)) return false;
      child = r.at(child).next;
    } else if (fields[f].required) {
      r.err = "invalid length " + std::to_string(f) + ", expected " + Record<S>::label + " with " +
              std::to_string(nf) + (nf == 1 ? " element" : " elements");
      return false;
    }
  }
  // Surplus elements are a fault, unlike unknown keys of a map.
  if (count > nf) {
    r.err = "invalid length " + std::to_string(count) + ", expected " + elements_in_sequence(nf);
    return false;
  }
  return true;
}

// A record from a map of its members or a sequence of them in table order.
template <class S>
bool read_record(Reader& r, uint32_t n, S& out) {
  // Anything that is not an object is walked as a sequence, so the caller must have ruled out
  // other kinds first, as Rec does.
  if (r.at(n).kind == Kind::object) return read_record_map(r, n, out);
  return read_record_seq(r, n, out);
}

// Makes a record usable as a wire type itself, so records nest in members, lists and optionals
// through the same tables.
template <class R>
struct Rec {
  using type = R;
  static bool read(Reader& r, uint32_t n, type& out) {
    const Kind k = r.at(n).kind;
    if (k != Kind::object && k != Kind::array) return r.wrong(n, Record<R>::label);
    return read_record(r, n, out);
  }
};

}  // namespace protocol::wire
