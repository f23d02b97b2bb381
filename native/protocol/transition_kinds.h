#pragma once
// The transition kinds, one row each: what both processes know of a kind in one place.
//
// A row is X(name, row, id, label): `name` is the kind's enum value, and its text is the kind's wire
// name ("kind" of take and T-bar), in the order of the wire index; `row` is the kind's place (from 1)
// in the program's transition table, with `id` (stored in the session's "fx") and `label` (shown to
// the operator), or 0 and null for the kinds the program offers no row for (a cut goes by the CUT
// path; the slide kinds are behind none of its rows: its "Slide" pushes). The engine's kernel of a
// kind is the function of the same name in engine/src/switcher/transitions.cpp: a row without one does
// not build. A new kind is one row here and its kernel there.
//
//   TransitionKind, transition_kind_count    the enum the list makes
//   kTransitionKinds                         the rows as records, by enum value
//   transition_kind_name(kind)              the wire name
#include <cstddef>
#include <cstdint>
#include <iterator>

#define TV_TRANSITION_KINDS(X)                                          \
  X(cut, 0, nullptr, nullptr)                                           \
  X(fade, 1, "fade", "Fade")                                            \
  X(wipe_left, 3, "wipe", "Wipe")                                       \
  X(wipe_right, 13, "wipeReverse", "WipeReverse")                       \
  X(wipe_up, 10, "verticalWipe", "VerticalWipe")                        \
  X(wipe_down, 15, "verticalWipeReverse", "VerticalWipeReverse")        \
  X(slide_left, 0, nullptr, nullptr)                                    \
  X(slide_right, 0, nullptr, nullptr)                                   \
  X(slide_up, 0, nullptr, nullptr)                                      \
  X(slide_down, 0, nullptr, nullptr)                                    \
  X(push_left, 4, "slide", "Slide")                                     \
  X(push_right, 14, "slideReverse", "SlideReverse")                     \
  X(push_up, 11, "verticalSlide", "VerticalSlide")                      \
  X(push_down, 16, "verticalSlideReverse", "VerticalSlideReverse")      \
  X(zoom, 2, "zoom", "Zoom")                                            \
  X(cross_zoom, 6, "crossZoom", "CrossZoom")                            \
  X(fly, 5, "fly", "Fly")                                               \
  X(fly_rotate, 7, "flyRotate", "FlyRotate")                            \
  X(cube, 8, "cube", "Cube")                                            \
  X(cube_zoom, 9, "cubeZoom", "CubeZoom")                               \
  X(merge, 12, "merge", "Merge")                                        \
  X(barn_door, 17, "barnDoor", "BarnDoor")                              \
  X(roller_door, 18, "rollerDoor", "RollerDoor")                        \
  X(alpha_fade, 19, "alphaFade", "AlphaFade")                           \
  X(blur, 29, "blur", "Blur")                                           \
  X(dip, 28, "dip", "Dip")                                              \
  X(stinger1, 20, "stinger1", "Stinger 1")                              \
  X(stinger2, 21, "stinger2", "Stinger 2")                              \
  X(stinger3, 22, "stinger3", "Stinger 3")                              \
  X(stinger4, 23, "stinger4", "Stinger 4")                              \
  X(stinger5, 24, "stinger5", "Stinger 5")                              \
  X(stinger6, 25, "stinger6", "Stinger 6")                              \
  X(stinger7, 26, "stinger7", "Stinger 7")                              \
  X(stinger8, 27, "stinger8", "Stinger 8")

namespace protocol {

enum class TransitionKind : uint8_t {
#define TV_KIND_ENUM(name, row, id, label) name,
  TV_TRANSITION_KINDS(TV_KIND_ENUM)
#undef TV_KIND_ENUM
};

struct TransitionKindRow {
  TransitionKind kind;
  const char* wire;   // the wire name
  int row;            // place in the program's transition table from 1; 0: none
  const char* id;     // the program's transition id, or null
  const char* label;  // the program's label, or null
};

inline constexpr TransitionKindRow kTransitionKinds[] = {
#define TV_KIND_ROW(name, row, id, label) {TransitionKind::name, #name, row, id, label},
    TV_TRANSITION_KINDS(TV_KIND_ROW)
#undef TV_KIND_ROW
};
inline constexpr size_t transition_kind_count = std::size(kTransitionKinds);

// The kind's wire name ("cut", "fade", ...); "" for a value outside the list.
constexpr const char* transition_kind_name(TransitionKind kind) {
  const size_t k = static_cast<size_t>(kind);
  return k < transition_kind_count ? kTransitionKinds[k].wire : "";
}

}  // namespace protocol
