#pragma once
// Templates as the library offers them: the built-in entries, the workspace item made from a library
// entry, the category order and the filling of a template's texts.
//
//   builtinShapes ()                   the fourteen built-in entries, always in the same order: six
//                                      shapes ("builtin:shape-rect" ... "builtin:shape-gradient"), then
//                                      time, countdown, text, scrolling text, logo, picture-in-picture,
//                                      live comments and Bible verse
//   kindDefaults (kind)                the members a new item of a built-in kind starts with
//   builtinTemplates (entry, newId)    the item for a library entry: a built-in kind with its defaults,
//                                      or a "template" item carrying the definition and its field
//                                      defaults; the entry's "preset" goes over either
//   categoryRank (category)            0..11 for the known categories, 50 for others, 999 for
//                                      "Could not load"
//   fillFieldPlaceholders (text, values)   "{id}" replaced by the field's value, "[[expr]]" by its number
//
// The expressions are the template's own: they are found in the template text before any value goes
// in, so a field value (typed, or from a data source) never becomes an expression. Inside one, a
// placeholder stands for the number its value starts with (0 when none). An expression is arithmetic
// only (numbers, + - * / %, parentheses), at most kMaxExpression bytes and kMaxExpressionDepth
// parentheses deep; one that cannot be computed is left as written.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavonel::graphics {

inline constexpr size_t kMaxExpression = 256;
inline constexpr int kMaxExpressionDepth = 16;

nlohmann::json builtinShapes();
nlohmann::json kindDefaults(std::string_view kind);
nlohmann::json builtinTemplates(const nlohmann::json& entry, const std::function<std::string()>& newId);
int categoryRank(std::string_view category);
std::string fillFieldPlaceholders(std::string_view text, const std::map<std::string, std::string>& values);

}  // namespace tavonel::graphics
