// The line: finds the tag, keeps the members the command declares, and reads them into its record.
//
// Reading takes two passes, because the tag may stand after the fields. The first puts the JSON
// text on a tape (json_tape.h) and finds the tag; its faults carry the line and column. The second
// reads the kept members by the command's table (record_reader.h); its faults carry no position.
// Members a command does not declare are checked but never stored.
#include "protocol/command_reader.h"

#include <limits>
#include <type_traits>
#include <utility>

#include "protocol/record_reader.h"
#include "protocol/wire.h"

namespace protocol {

namespace {

using json::Kind;
using json::Node;
using json::Parser;
using wire::Fields;
using wire::Reader;

template <size_t I>
using Alternative = std::variant_alternative_t<I, Command>;

template <size_t I>
bool read_one(Reader& r, uint32_t root, std::optional<Command>& out) {
  using T = Alternative<I>;
  if constexpr (std::is_empty_v<T>) {
    out.emplace(std::in_place_index<I>);  // a command without members ignores whatever the line adds
    return true;
  } else {
    T value{};
    if (!wire::read_record(r, root, value)) return false;
    out.emplace(std::in_place_index<I>, std::move(value));
    return true;
  }
}

// Per-command tables, indexed by the command's number.
struct Dispatch {
  size_t fields;
  bool (*has_field)(std::string_view);
  bool (*read)(Reader&, uint32_t, std::optional<Command>&);
};

template <size_t... I>
constexpr std::array<Dispatch, sizeof...(I)> make_dispatch(std::index_sequence<I...>) {
  return {Dispatch{Fields<Alternative<I>>::count, &Fields<Alternative<I>>::has, &read_one<I>}...};
}
constexpr auto kDispatch = make_dispatch(std::make_index_sequence<command_count>{});

class LineReader {
 public:
  LineReader(std::string_view line, std::vector<Node>& tape, std::string& scratch) : p_(line, tape, scratch) {}

  ReadResult run() {
    ReadResult result;
    int tag = -1;
    if (!top(tag)) {
      result.reason = std::move(p_.err);
      return result;
    }
    Reader r{p_.tape_, p_.text(), {}};
    std::optional<Command> command;
    if (!kDispatch[static_cast<size_t>(tag)].read(r, 0, command)) {
      result.reason = std::move(r.err);
      return result;
    }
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

  bool declares(int tag, std::string_view member) const {
    return tag >= 0 && kDispatch[static_cast<size_t>(tag)].has_field(member);
  }

  // Reads the tag value (the "cmd" member or the first element).
  bool read_tag(int& tag) {
    p_.skip_ws();
    if (p_.i_ >= p_.n_) return p_.fail_at("EOF while parsing a value");
    const char c = p_.s_[p_.i_];
    if (c == '{' || c == '[') {
      return p_.fail_after(std::string("invalid type: ") + (c == '{' ? "map" : "sequence") +
                           ", expected variant identifier");
    }
    Node node;
    if (!p_.scalar(node)) return false;
    if (node.kind != Kind::string) {
      return p_.fail_after("invalid type: " + json::describe(node, p_.text()) + ", expected variant identifier");
    }
    const std::string_view name = p_.text().of(node);
    tag = wire::find_name(name, command_tag, command_count);
    if (tag < 0) {
      static const std::string tags = wire::one_of(command_tag, command_count);
      return p_.fail_after("unknown variant `" + std::string(name) + "`, expected " + tags);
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
    if (!p.scalar(node)) return false;
    return p.fail_after("invalid type: " + json::describe(node, p.text()) +
                        ", expected internally tagged enum Command");
  }

  // Steps into the line's container; an empty one names no command.
  bool enter_line(Kind kind, size_t& root) {
    bool empty;
    if (!p_.enter(kind, true, root, empty)) return false;
    return !empty || p_.fail_after("missing field `cmd`");
  }

  bool top_object(int& tag) {
    Parser& p = p_;
    size_t root;
    if (!enter_line(Kind::object, root)) return false;
    uint32_t count = 0;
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
      if (name == kCommandTagKey) {
        if (tag >= 0) return p.fail_after("duplicate field `cmd`");
        if (!p.colon() || !read_tag(tag)) return false;
        const size_t resume = p.i_;
        for (Pending& m : pending) {
          if (!declares(tag, p.text().of(m.key))) continue;
          m.key.next = static_cast<uint32_t>(p.tape_.size() + 1);
          p.tape_.push_back(m.key);
          p.i_ = m.value_at;
          if (!p.value(1, true)) return false;  // checked once already; cannot fail
          ++count;
        }
        p.i_ = resume;
      } else {
        const bool keep = declares(tag, name);
        if (keep) {
          key.next = static_cast<uint32_t>(p.tape_.size() + 1);
          p.tape_.push_back(key);
        }
        if (!p.colon()) return false;
        if (tag < 0) pending.push_back(Pending{key, p.i_});
        if (!p.value(1, keep)) return false;
        if (keep) ++count;
      }
      if (!p.next(Kind::object, done)) return false;
    }
    p.close(root, count, true);
    if (tag < 0) return p.fail_after("missing field `cmd`");
    return true;
  }

  bool top_array(int& tag) {
    Parser& p = p_;
    size_t root;
    if (!enter_line(Kind::array, root) || !read_tag(tag)) return false;
    // Elements past the command's fields are only counted: the line fails on its length anyway.
    const size_t fields = kDispatch[static_cast<size_t>(tag)].fields;
    uint32_t count = 0;
    for (bool done = false;;) {
      if (!p.next(Kind::array, done)) return false;
      if (done) break;
      if (!p.value(1, count < fields)) return false;
      ++count;
    }
    p.close(root, count, true);
    return true;
  }
};

}  // namespace

ReadResult read_command(std::string_view line) {
  if (line.size() >= std::numeric_limits<uint32_t>::max()) {
    ReadResult result;
    result.reason = "line too long";
    return result;
  }
  // Scratch kept per thread so a steady stream of lines does not allocate for the JSON itself.
  thread_local std::vector<Node> tape;
  thread_local std::string scratch;
  tape.clear();
  scratch.clear();
  ReadResult result = LineReader(line, tape, scratch).run();
  if (tape.capacity() > (1u << 16)) std::vector<Node>().swap(tape);
  if (scratch.capacity() > (1u << 20)) std::string().swap(scratch);
  return result;
}

}  // namespace protocol
