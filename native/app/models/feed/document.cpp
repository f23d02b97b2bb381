#include "app/models/feed/document.h"

#include <nlohmann/json.hpp>

namespace tavonel::ui {

using nlohmann::json;

json defaultFeedDoc() {
  const json wheel = {{"x", 0}, {"y", 0}, {"m", 0}};
  return {{"enabled", false},
          {"grade",
           {{"lift", wheel},
            {"gamma", wheel},
            {"gain", wheel},
            {"contrast", 1},
            {"pivot", 0.5},
            {"saturation", 1},
            {"temp", 0},
            {"tint", 0}}},
          {"chroma", {{"on", false}, {"color", "#00b140"}, {"similarity", 0.4}, {"smoothness", 0.1}, {"spill", 0.15}}},
          {"regions", json::array()}};
}

json& feedDoc(json& settings) {
  if (!settings.is_object()) settings = json::object();
  json& fx = settings["fx"];
  if (!fx.is_object()) fx = defaultFeedDoc();
  const json d = defaultFeedDoc();
  json& grade = fx["grade"];
  if (!grade.is_object() || !grade.contains("lift") || !grade["lift"].is_object()) grade = d["grade"];
  for (const char* w : {"lift", "gamma", "gain"}) {
    json& wheel = grade[w];
    if (!wheel.is_object() || !wheel.contains("x")) wheel = d["grade"][w];
  }
  for (const auto& [k, v] : d["grade"].items())
    if (!grade.contains(k)) grade[k] = v;
  if (!fx["chroma"].is_object()) fx["chroma"] = d["chroma"];
  json& regions = fx["regions"];
  if (!regions.is_array()) regions = json::array();
  // Every later reader relies on each element being an object: a hand-edited number or text in the
  // list is taken out, a null becomes an empty shape.
  for (size_t i = 0; i < regions.size();) {
    json& r = regions[i];
    if (r.is_null()) r = json::object();
    if (!r.is_object()) {
      regions.erase(i);
      continue;
    }
    if (!r.contains("shape")) r["shape"] = "rect";
    if (!r.contains("track")) r["track"] = false;
    ++i;
  }
  return fx;
}

float feedNum(const json& obj, const char* key, float fallback) {
  if (!obj.is_object()) return fallback;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<float>() : fallback;
}

namespace {

// A member off its neutral value; one that is there but not a number counts as off.
bool differs(const json& obj, const char* key, float neutral) {
  if (!obj.is_object()) return false;
  const auto it = obj.find(key);
  if (it == obj.end()) return false;
  return !it->is_number() || it->get<float>() != neutral;
}

}  // namespace

bool feedDocActive(const json& doc) {
  if (!doc.is_object()) return false;
  const auto member = [&doc](const char* k) -> const json& {
    static const json none;
    const auto it = doc.find(k);
    return it == doc.end() ? none : *it;
  };
  const json& chroma = member("chroma");
  if (chroma.is_object() && chroma.contains("on") && chroma["on"].is_boolean() && chroma["on"].get<bool>()) return true;
  const json& grade = member("grade");
  if (grade.is_object()) {
    for (const char* w : {"lift", "gamma", "gain"}) {
      const auto it = grade.find(w);
      if (it == grade.end()) continue;
      if (!it->is_object()) return true;
      for (const char* c : {"x", "y", "m"})
        if (differs(*it, c, 0)) return true;
    }
    if (differs(grade, "contrast", 1) || differs(grade, "saturation", 1) || differs(grade, "temp", 0) ||
        differs(grade, "tint", 0))
      return true;
  }
  const json& regions = member("regions");
  if (regions.is_array() && !regions.empty()) return true;
  // Hiding every face has nothing to show until a face comes in, yet must stay on for it.
  const json& faces = member("autoFaces");
  return faces.is_string() && !faces.get<std::string>().empty();
}

}  // namespace tavonel::ui
