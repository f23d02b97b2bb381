#include "protocol/commands.h"

#include <array>
#include <utility>

#include "protocol/command_wire.h"

namespace protocol {

namespace {

constexpr const char* kKindNames[transition_kind_count] = {
    "cut",        "fade",       "wipe_left",  "wipe_right", "wipe_up",     "wipe_down",  "slide_left",
    "slide_right", "slide_up",  "slide_down", "push_left",  "push_right",  "push_up",    "push_down",
    "zoom",       "cross_zoom", "fly",        "fly_rotate", "cube",        "cube_zoom",  "merge",
    "barn_door",  "roller_door", "alpha_fade", "blur",      "dip",         "stinger1",   "stinger2",
    "stinger3",   "stinger4",   "stinger5",   "stinger6",   "stinger7",    "stinger8"};

template <size_t... I>
constexpr std::array<const char*, sizeof...(I)> make_tags(std::index_sequence<I...>) {
  return {tag_of<std::variant_alternative_t<I, Command>>...};
}
constexpr auto kTags = make_tags(std::make_index_sequence<command_count>{});

}  // namespace

const char* transition_kind_name(TransitionKind kind) {
  const size_t k = static_cast<size_t>(kind);
  return k < transition_kind_count ? kKindNames[k] : "";
}

const char* command_tag(size_t index) { return index < command_count ? kTags[index] : ""; }

}  // namespace protocol
