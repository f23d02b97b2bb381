/*
 * Supplies the default values of the look's groups and repairs a stored group in place against
 * them. Callers get a reference into the look itself, so their edits land in the settings
 * directly. The repair compares kinds of value, not ranges or array lengths, so readers still have
 * to cope with odd contents.
 */
#include "app/inputsettings/look.h"

namespace tavonel::ui {

using nlohmann::json;

json lookGroupDefaults(std::string_view group) {
  if (group == "adj")
    return {{"r", 0},        {"g", 0},     {"b", 0},       {"sat", 0},    {"bright", 0},
            {"contrast", 0}, {"black", 0}, {"white", 255}, {"alpha", 255}};
  if (group == "cc") {
    const json zero3 = json::array({0, 0, 0});
    return {{"on", false}, {"lift", zero3},  {"gamma", zero3}, {"gain", zero3}, {"offset", zero3},
            {"hue", 0},    {"sat", 0},       {"contrast", 0},  {"pivot", 50},   {"temp", 0},
            {"tint", 0},   {"boost", 0},     {"shad", 0},      {"hl", 0},       {"lmix", 100}};
  }
  if (group == "key")
    return {{"on", false}, {"color", "#00b140"}, {"tol", 40},     {"filter", 15},   {"spill", 40},     {"aa", "low"},
            {"last", ""},  {"luma", false},      {"lumaThr", 40}, {"lumaSoft", 10}, {"lumaInv", false}};
  if (group == "pos")
    return {{"zoom", 1}, {"zx", 1}, {"zy", 1}, {"px", 0}, {"py", 0}, {"rot", 0}, {"crop", json::array({0, 0, 0, 0})}};
  return json::object();
}

namespace {

// Integers, unsigned and floats are one kind here: a stored 12.5 must survive a default of 0.
int kindOf(const json& v) {
  if (v.is_number()) return 1;
  // The offset keeps other types clear of the number kind: the library's object type also has the
  // value 1.
  return static_cast<int>(v.type()) + 10;
}

}  // namespace

json& lookGroup(json& look, const char* group) {
  if (!look.is_object()) look = json::object();
  json& g = look[group];
  if (!g.is_object()) g = json::object();
  const json defaults = lookGroupDefaults(group);
  for (const auto& [key, def] : defaults.items()) {
    const auto it = g.find(key);
    // A "tol" stored as the text "40" is replaced by the number 40, while 12.5 stays.
    if (it == g.end() || kindOf(*it) != kindOf(def)) g[key] = def;
  }
  return g;
}

}  // namespace tavonel::ui
