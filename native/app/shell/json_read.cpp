/*
 * Reads members of JSON values of whatever shape: a wrong type, a missing member or a null ends in
 * the caller's default or a lasting empty value. The scalar readers go through member(), which
 * folds missing and null into one null pointer, and then check the type themselves. jsonMember and
 * its object and array forms return references instead of copies.
 */
#include "app/shell/json_read.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tavonel {
namespace {

// The result points into `object`, so it must not be used after that value is changed or
// destroyed.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

std::string jsonStr(const nlohmann::json& object, std::string_view key) { return jsonStringOr(object, key, {}); }

std::string jsonStringOr(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
  const nlohmann::json* m = member(object, key);
  if (!m || !m->is_string()) return std::string(fallback);
  // The type test above has to come first: get_ref throws when the stored value is not a string.
  return m->get_ref<const std::string&>();
}

int32_t jsonInt(const nlohmann::json& object, std::string_view key, int32_t fallback) {
  const nlohmann::json* m = member(object, key);
  if (!m) return fallback;
  // A double holds both 32-bit limits exactly, so the comparisons below are right at the edges
  // too.
  constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  switch (m->type()) {
    case nlohmann::json::value_t::boolean: return m->get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer: {
      int64_t v = m->get<int64_t>();
      return v >= lo && v <= hi ? static_cast<int32_t>(v) : fallback;
    }
    case nlohmann::json::value_t::number_unsigned: {
      uint64_t v = m->get<uint64_t>();
      // Tested before the cast, so 4294967295 gives the fallback and not -1.
      return v <= static_cast<uint64_t>(hi) ? static_cast<int32_t>(v) : fallback;
    }
    case nlohmann::json::value_t::number_float: {
      // Truncating before the range test lets 2147483647.9 through as 2147483647, and -0.5 gives
      // 0. The test must stay ahead of the cast, because casting an out-of-range double is
      // undefined.
      double v = std::trunc(m->get<double>());
      return std::isfinite(v) && v >= lo && v <= hi ? static_cast<int32_t>(v) : fallback;
    }
    default: return fallback;
  }
}

double jsonNum(const nlohmann::json& object, std::string_view key, double fallback) {
  const nlohmann::json* m = member(object, key);
  return m && m->is_number() ? m->get<double>() : fallback;
}

bool jsonBool(const nlohmann::json& object, std::string_view key, bool fallback) {
  const nlohmann::json* m = member(object, key);
  return m && m->is_boolean() ? m->get<bool>() : fallback;
}

bool jsonIsTrue(const nlohmann::json& object, std::string_view key) { return jsonBool(object, key, false); }

const nlohmann::json* jsonFindById(const nlohmann::json& list, std::string_view id) {
  if (!list.is_array()) return nullptr;
  for (const nlohmann::json& e : list) {
    if (e.is_object() && jsonStr(e, "id") == id) return &e;
  }
  return nullptr;
}

nlohmann::json* jsonFindById(nlohmann::json& list, std::string_view id) {
  // The cast to const picks the other overload; without it this function would call itself for
  // ever. Taking const off again is allowed because the caller's list was not const.
  return const_cast<nlohmann::json*>(jsonFindById(static_cast<const nlohmann::json&>(list), id));
}

const nlohmann::json& jsonMember(const nlohmann::json& object, const char* key) {
  static const nlohmann::json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

const nlohmann::json& jsonObjectMember(const nlohmann::json& object, const char* key) {
  static const nlohmann::json empty = nlohmann::json::object();
  // A missing member arrives here as null, which is no object, so one test covers missing, null
  // and wrongly typed.
  const nlohmann::json& m = jsonMember(object, key);
  return m.is_object() ? m : empty;
}

const nlohmann::json& jsonArrayMember(const nlohmann::json& object, const char* key) {
  static const nlohmann::json empty = nlohmann::json::array();
  const nlohmann::json& m = jsonMember(object, key);
  return m.is_array() ? m : empty;
}

}  // namespace tavonel
