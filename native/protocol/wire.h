#pragma once
// How a record is spelled on the wire: one table per record, `Record<S>`, with the record's tag and,
// in wire order, each member's name, its place in the struct, whether a line must carry it, and
// (for commands) the wire type the strict reader accepts for it.
//
// Both processes use the same tables: the engine reads commands and writes events by them, the main
// program takes command tags and member names from them, so a name is written once. `field(&Stop::id)`
// (or `name_of<&Stop::id>`) gives "id" at compile time and refuses to compile for a member the table
// lacks.
#include <cstddef>
#include <tuple>
#include <type_traits>

namespace protocol {

// Wire types of command members: what the reader accepts and names in its reasons (for example a
// size_t member is read as "usize", a uint64_t one as "u64"). Their reading is in record_reader.h.
namespace wire {
struct Str;
struct Bool;
struct U8;
struct U32;
struct U64;
struct Usize;
struct I32;
struct F32;
struct F64;
struct Transition;  // a transition kind: its name, or a map with the name as its single key
template <class E>
struct Opt;
template <class E>
struct List;
template <class E, size_t N>
struct Arr;
template <class R>
struct Rec;
struct Plain;  // event members, written by their C++ type

// The wire types by their short names, for the tables.
struct Names {
  using Str = wire::Str;
  using Bool = wire::Bool;
  using U8 = wire::U8;
  using U32 = wire::U32;
  using U64 = wire::U64;
  using Usize = wire::Usize;
  using I32 = wire::I32;
  using F32 = wire::F32;
  using F64 = wire::F64;
  using Transition = wire::Transition;
  template <class E>
  using Opt = wire::Opt<E>;
  template <class E>
  using List = wire::List<E>;
  template <class R>
  using Rec = wire::Rec<R>;
  using F32x2 = wire::Arr<F32, 2>;
  using F32x3 = wire::Arr<F32, 3>;
  using F32x4 = wire::Arr<F32, 4>;
  using U32x2 = wire::Arr<U32, 2>;
};
}  // namespace wire

// The member that carries the tag: "cmd" in a command object, "event" in an event line.
inline constexpr const char* kCommandTagKey = "cmd";
inline constexpr const char* kEventTagKey = "event";

template <class W, class S, class M>
struct Field {
  using wire = W;
  using type = M;
  const char* name;
  M S::*member;
  bool required;
};

// The table of record S; specialised once per record by the TV_WIRE macro.
template <class S>
struct Record;

template <class S>
inline constexpr size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<S>::fields)>>;

namespace detail {
template <class A, class B>
constexpr bool same_member(A a, B b) {
  if constexpr (std::is_same_v<A, B>) return a == b;
  else return false;
}
}  // namespace detail

// The wire name of a member of record S.
template <class S, class M>
consteval const char* field(M S::*member) {
  const char* found = nullptr;
  std::apply([&](const auto&... f) { ((found = detail::same_member(f.member, member) ? f.name : found), ...); },
             Record<S>::fields);
  if (!found) throw "the member is not in its record's wire table";
  return found;
}

// The same as a constant: `name_of<&Stop::id>` is "id".
template <auto Member>
inline constexpr const char* name_of = field(Member);

// The tag a record travels under ("start", "ready", ...).
template <class S>
inline constexpr const char* tag_of = Record<S>::tag;

}  // namespace protocol

// TV_WIRE(record, tag, label, fields...): the table of one record. `label` is how the reader's
// reasons name it; fields are TV_REQ(member, wire type), TV_DEF(member, wire type) for a member a
// line may leave out, and TV_MEMBER(member) for an event member.
#define TV_WIRE(S, tag_text, label_text, ...)                  \
  template <>                                                  \
  struct Record<S> : wire::Names {                             \
    using Self = S;                                            \
    static constexpr const char* tag = tag_text;               \
    static constexpr const char* label = label_text;           \
    static constexpr auto fields = std::tuple{__VA_ARGS__};    \
  };
#define TV_FIELD(req, member, ...) \
  ::protocol::Field<__VA_ARGS__, Self, decltype(Self::member)> { #member, &Self::member, req }
#define TV_REQ(member, ...) TV_FIELD(true, member, __VA_ARGS__)
#define TV_DEF(member, ...) TV_FIELD(false, member, __VA_ARGS__)
#define TV_MEMBER(member) TV_FIELD(true, member, wire::Plain)
