/*
 * Turns a command's number into its wire tag through an array built at compile time from the order
 * of the Command variant.
 */
#include "protocol/commands.h"

#include <array>
#include <utility>

#include "protocol/command_wire.h"

namespace protocol {

namespace {

template <size_t... I>
constexpr std::array<const char*, sizeof...(I)> make_tags(std::index_sequence<I...>) {
  return {tag_of<std::variant_alternative_t<I, Command>>...};
}
// Slot and variant index are the same number, so kTags[3] is "source_open".
constexpr auto kTags = make_tags(std::make_index_sequence<command_count>{});

}  // namespace

const char* command_tag(size_t index) { return index < command_count ? kTags[index] : ""; }

}  // namespace protocol
