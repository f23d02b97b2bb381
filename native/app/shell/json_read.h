#pragma once
// Members of JSON objects read with a default: the default comes back when the value is not an
// object, the member is missing or null, or it cannot be read as the wanted type. Never throws.
//   jsonStr        a string member, else ""
//   jsonStringOr   a string member, else the default
//   jsonInt        an integer; a floating-point member is truncated, a boolean gives 0 or 1
//   jsonNum        any number as double
//   jsonBool       a boolean only (the number 1 or the text "true" give the default)
//   jsonIsTrue     a member that is the boolean true (the answers of outside services)
//   jsonFindById   the first object of a list whose "id" is the text, or null; the list keeps it
//   jsonMember     the member itself, or a null that lives as long as the program when there is none
//   jsonObjectMember, jsonArrayMember   the member when it is an object (an array), else a lasting
//                  empty one
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tavonel {

std::string jsonStr(const nlohmann::json& object, std::string_view key);
std::string jsonStringOr(const nlohmann::json& object, std::string_view key, std::string_view fallback);
int32_t jsonInt(const nlohmann::json& object, std::string_view key, int32_t fallback);
double jsonNum(const nlohmann::json& object, std::string_view key, double fallback);
bool jsonBool(const nlohmann::json& object, std::string_view key, bool fallback);
bool jsonIsTrue(const nlohmann::json& object, std::string_view key);
nlohmann::json* jsonFindById(nlohmann::json& list, std::string_view id);
const nlohmann::json* jsonFindById(const nlohmann::json& list, std::string_view id);
const nlohmann::json& jsonMember(const nlohmann::json& object, const char* key);
const nlohmann::json& jsonObjectMember(const nlohmann::json& object, const char* key);
const nlohmann::json& jsonArrayMember(const nlohmann::json& object, const char* key);

}  // namespace tavonel
