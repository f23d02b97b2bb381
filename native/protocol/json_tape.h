#pragma once
// The first pass of reading a command line: JSON text into a flat tape of values.
//
// Containers know where their subtree ends, so skipping one is constant time. Values can be only
// checked (not stored), which is how members a command does not declare are passed over. Faults
// carry the line and column, in the texts the main program shows. Nesting is bounded (127 levels),
// so the recursion is too.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace protocol::json {

enum class Kind : uint8_t { null, boolean, integer, floating, string, array, object };

struct Node {
  Kind kind = Kind::null;
  bool flag = false;  // boolean: its value; integer: negative; string: text lives in the scratch
  bool big = false;   // integer: beyond 64 bits
  uint32_t next = 0;  // tape index just past this value
  uint32_t off = 0;   // string: text; integer: its literal in the line
  uint32_t len = 0;
  uint32_t count = 0;  // array elements, object members
  union {
    uint64_t mag;  // integer magnitude (when not big)
    double num;    // floating value
  };
  Node() : mag(0) {}
};

// Where the texts of a tape live: plain strings in the line, decoded ones in the scratch.
struct Text {
  std::string_view line;
  const std::string* scratch;
  std::string_view of(const Node& n) const {
    return n.flag ? std::string_view(*scratch).substr(n.off, n.len) : line.substr(n.off, n.len);
  }
};

// The value as the reasons name it ("integer `5`", "string \"a\"", "sequence", ...).
std::string describe(const Node& n, const Text& t);
// An integer node's value as a double (exact below 2^53, rounded above).
double integer_value(const Node& n, const Text& t);

constexpr int kMaxDepth = 127;

// The cursor over one line. Its state is open to the line reader, which walks the top level of a
// command itself; `err` holds the fault once a step returns false.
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
  bool fail(std::string_view msg, size_t p);

  void skip_ws();
  // Reads one value at the cursor (white space first). With `store` the value goes on the tape;
  // without it the value is only checked. `depth` counts the containers already open.
  bool value(int depth, bool store);
  // A value that is not a container, into `node` (not onto the tape).
  bool scalar(Node& node);
  // At the opening quote. Fills `out` (kind string) without touching the tape.
  bool string(Node& out);
  // At an opening bracket: puts the container on the tape (with `store`) and steps inside. `empty`
  // when it closes at once; an object that does not must go on with a key.
  bool enter(Kind kind, bool store, size_t& at, bool& empty);
  bool colon();
  // After an element or member of a container of `kind`: finds "," or the close, and sets `done`
  // at the close.
  bool next(Kind kind, bool& done);
  // A container's count and end on the tape, once read.
  void close(size_t at, uint32_t count, bool store);

 private:
  size_t open(Kind kind, bool store);
  bool hex4(uint32_t& v);
  bool ident(const char* rest);
  bool number(Node& out);
  // An array or object at the cursor, its elements or members read with value().
  bool container(Kind kind, int depth, bool store);
  // One key, its colon and its value.
  bool member(int depth, bool store);
};

}  // namespace protocol::json
