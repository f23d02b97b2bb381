#pragma once
// The eleven built-in item kinds and the editable fields of each: "shape", "time", "scroll", "text",
// "lower", "title", "ticker", "clock", "vset", "comments" and "bible", in that order. A kind's fields
// are offered in table order; a field with a rule is offered only while the rule holds. Rules read
// the item strictly: a text member that is missing or not a string is "", a switch that is missing or
// not a boolean is false (so the string "true" is false).
//
//   builtinFields (type)        the kind's fields, or null for any other type ("template", "pip",
//                               "logo", "", "Shape"); the table lives until the program ends
//   isTimeOfDayMode (item)      "mode" is "", "time" or "time12"
//   templateFieldValues (item)  a template item's field texts by field id: the template's defaults,
//                               then the item's own "fields" over them
//
// Read-only after the first call; safe against concurrent first calls.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/models/graphics/vocabulary.h"

namespace tavonel::graphics {

struct FieldSpec {
  const char* key = "";
  const char* label = "";
  const char* kind = "";               // "select", "range", "color", "check", "number", "text", "textarea", "image"
  std::vector<Option> options;         // the choices of a "select": value stored, label shown
  float min = 0, max = 0, step = 1;    // of a "range" or "number"
  const char* unit = "";               // shown right after the value, blanks included
  std::function<bool(const nlohmann::json&)> visible;  // empty: always offered
  const char* nameKey = nullptr;       // of an "image": the member keeping the picture's display name
};

const std::vector<FieldSpec>* builtinFields(const std::string& type);
bool isTimeOfDayMode(const nlohmann::json& item);
// Whether the field is offered for this item now.
bool fieldOffered(const FieldSpec& field, const nlohmann::json& item);
std::map<std::string, std::string> templateFieldValues(const nlohmann::json& item);

}  // namespace tavonel::graphics
