#pragma once
// The look: an input's picture treatment inside its settings ("look"), in groups "adj", "cc", "key" and
// "pos" plus "effects", "mirror" and "aspect". The window reaches a group only through lookGroup, so a
// group any control touched holds every key with a usable type from then on.
//
//   lookGroupDefaults (name)   a fresh object with the group's defaults; {} for any other name
//   lookGroup (look, name)     the member, made an object and completed: a missing key, or one whose
//                              JSON kind differs from its default's, takes the default; other keys stay
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavonel::ui {

nlohmann::json lookGroupDefaults(std::string_view group);
nlohmann::json& lookGroup(nlohmann::json& look, const char* group);

}  // namespace tavonel::ui
