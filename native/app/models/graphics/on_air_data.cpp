/*
 * Holds what the pages were last told in one JSON shape per kind, so readers need no type checks:
 * rows are objects, comments an array, the Bible state an object or null, and input of another
 * type counts as nothing.
 */
#include "app/models/graphics/on_air_data.h"

namespace tavonel::graphics {

namespace {

using nlohmann::json;

std::string text(const json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  // Invalid UTF-8 inside a nested value is replaced, since dump would otherwise throw.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

void setLiveValues(OnAirData& data, const std::string& id, const json& values) {
  if (values.is_object()) data.rows[id] = values;
  else data.rows.erase(id);
}

void addLiveValues(const OnAirData& data, const std::string& id, std::map<std::string, std::string>& into) {
  if (id.empty()) return;
  const auto found = data.rows.find(id);
  if (found == data.rows.end()) return;
  // Overwrites texts already in the map; a null value blanks its field.
  for (const auto& [field, v] : found->second.items()) into[field] = text(v);
}

void setShownComments(OnAirData& data, const json& list) { data.comments = list.is_array() ? list : json::array(); }
const json& shownComments(const OnAirData& data) { return data.comments; }

void setShownBible(OnAirData& data, const json& state) { data.bible = state.is_object() ? state : json(); }
const json& shownBible(const OnAirData& data) { return data.bible; }

}  // namespace tavonel::graphics
