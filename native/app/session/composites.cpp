#include "app/session/composites.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/kinds/kinds.h"
#include "app/shell/json_read.h"

namespace tavonel {

using nlohmann::json;

namespace {

bool opensSource(const Input& in) { return in.hasSource && !in.mediaMissing; }

double roundTo(double v, double step) { return std::round(v / step) * step; }

const json& member(const json& object, const char* key) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// The engine source of a referenced input, when it may be shown inside `self` (never itself).
std::string shownSource(const AppState& app, const std::string& ref, const Input& self) {
  const int32_t i = app.findInput(ref);
  if (i < 0) return {};
  const Input& in = app.inputs[static_cast<size_t>(i)];
  if (in.sourceId == self.sourceId || !opensSource(in)) return {};
  return in.sourceId;
}

json fullPart(const std::string& src) {
  return {{"src", src}, {"rect", {0, 0, 1, 1}}, {"opacity", 1.0}, {"fit", true}, {"clip", {0, 0, 1, 1}}};
}

std::string mixSignature(const AppState& app, const Input& in, const std::map<std::string, MixTransition>& transitions,
                         double now) {
  const json& mix = member(in.settings, "mix");
  std::string program = jsonStr(mix, "program");
  const auto t = transitions.find(in.id);
  if (t != transitions.end()) program = t->second.from;
  json parts = json::array();
  if (const std::string src = shownSource(app, program, in); !src.empty()) parts.push_back(fullPart(src));
  if (t != transitions.end()) {
    const MixTransition& tr = t->second;
    const double length = tr.length <= 0.05 ? 0.05 : tr.length;
    const double progress = std::clamp((now - tr.start) / length, 0.0, 1.0);
    const double p = roundTo(progress, 0.001);
    const std::string src = shownSource(app, tr.to, in);
    if (!src.empty() && p > 0) {
      json part = fullPart(src);
      if (tr.kind == "wipe") {
        part["clip"] = {0, 0, p, 1};
      } else if (tr.kind == "wipeReverse") {
        part["clip"] = {1 - p, 0, p, 1};
      } else {
        part["opacity"] = roundTo(progress, 0.01);
      }
      parts.push_back(std::move(part));
    }
  }
  return parts.dump() + "#black";
}

std::string graphicSignature(const Input& in) {
  json part = {{"src", "gfxlay:" + jsonStr(in.settings, "gfxId")}, {"rect", {0, 0, 1, 1}}, {"opacity", 1.0},
               {"fit", true}};
  const bool black = jsonStringOr(in.settings, "bg", "black") != "transparent";
  return json::array({std::move(part)}).dump() + (black ? "#black" : "");
}

std::string layersSignature(const AppState& app, const Input& in) {
  json parts = json::array();
  const json& layers = member(in.settings, "layers");
  if (layers.is_array()) {
    for (const json& layer : layers) {
      if (!layer.is_object() || !jsonBool(layer, "visible", true)) continue;
      const std::string src = jsonStr(layer, "src");
      const json rect = {jsonNum(layer, "x", 0), jsonNum(layer, "y", 0), jsonNum(layer, "w", 1), jsonNum(layer, "h", 1)};
      const double opacity = std::clamp(jsonNum(layer, "opacity", 1), 0.0, 1.0);
      const bool fitFlag = jsonBool(layer, "fit", true);
      std::string mode = jsonStr(layer, "mode");
      if (src.rfind("g:", 0) == 0) {
        parts.push_back({{"src", "gfxlay:" + src.substr(2)},
                         {"rect", rect},
                         {"opacity", opacity},
                         {"fit", fitFlag},
                         {"stretch", mode == "stretch"}});
      } else if (src.rfind("i:", 0) == 0) {
        const std::string id = shownSource(app, src.substr(2), in);
        if (id.empty()) continue;
        if (mode.empty()) mode = fitFlag ? "fit" : "fill";
        parts.push_back(
            {{"src", id}, {"rect", rect}, {"opacity", opacity}, {"fit", mode == "fit"}, {"stretch", mode == "stretch"}});
      }
    }
  }
  return parts.dump();
}

}  // namespace

std::map<std::string, std::string> buildComposites(const AppState& app,
                                                   const std::map<std::string, MixTransition>& transitions,
                                                   double now) {
  std::map<std::string, std::string> out;
  for (const Input& in : app.inputs) {
    if (!opensSource(in)) continue;
    switch (kindOf(in).composite) {
      case Composite::Mix: out[in.sourceId] = mixSignature(app, in, transitions, now); break;
      case Composite::Graphic: out[in.sourceId] = graphicSignature(in); break;
      case Composite::Layers: out[in.sourceId] = layersSignature(app, in); break;
      case Composite::None: break;
    }
  }
  return out;
}

void syncComposites(const AppState& app, CompositeState& state, double now,
                    const std::function<void(const json&)>& send) {
  std::map<std::string, std::string> built = buildComposites(app, state.mixTransitions, now);
  for (const auto& [id, signature] : state.lastSent) {
    if (!built.count(id) && send) send(cmdCompositeClear(id));
  }
  for (const auto& [id, signature] : built) {
    const auto old = state.lastSent.find(id);
    if (old != state.lastSent.end() && old->second == signature) continue;
    // The background mark is read from the end: an id inside the parts may itself hold a "#".
    static constexpr std::string_view kBlack = "#black";
    const bool black = signature.size() >= kBlack.size() && signature.ends_with(kBlack);
    json command = cmdCompositeClear(id);
    command["parts"] = json::parse(signature.substr(0, signature.size() - (black ? kBlack.size() : 0)), nullptr, false);
    if (black) command["bg"] = {0, 0, 0, 1};
    if (send) send(command);
  }
  state.lastSent = std::move(built);
}

}  // namespace tavonel
