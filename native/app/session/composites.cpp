/*
 * Turns the session's inputs into picture descriptions for the engine and sends only the
 * differences. Each description is kept as text, which serves both as the value compared with the
 * last one sent and as the source the command's parts are parsed back from. Two equal pictures
 * must therefore give the same text, which is why values that move with the clock are rounded. The
 * session is only read here; what was sent and which transitions run live in the CompositeState
 * the caller holds.
 */
#include "app/session/composites.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"

namespace tavonel {

using nlohmann::json;

namespace {

// Nearest multiple of `step`, which must not be zero: 0.2504 with a step of 0.001 gives 0.25.
double roundTo(double v, double step) { return std::round(v / step) * step; }

// The engine source of a referenced input, when it may be shown inside `self` (never itself).
std::string shownSource(const AppState& app, const std::string& ref, const Input& self) {
  const int32_t i = app.findInput(ref);
  if (i < 0) return {};
  const Input& in = app.inputs[static_cast<size_t>(i)];
  // The comparison is by source id, not input id, so another input sharing the composite's own
  // source is refused too.
  if (in.sourceId == self.sourceId || !opensSource(in)) return {};
  return in.sourceId;
}

}  // namespace

json fullFramePart(const AppState& app, const Input& self, const std::string& inputId, double opacity,
                   const std::array<double, 4>& clip) {
  const std::string src = shownSource(app, inputId, self);
  if (src.empty()) return nullptr;
  // Whole edges go out as integers, so a composite's text only changes when its picture does.
  const auto edge = [](double v) { return v == 0 || v == 1 ? json(static_cast<int>(v)) : json(v); };
  return {{"src", src}, {"rect", {0, 0, 1, 1}}, {"opacity", opacity}, {"fit", true},
          {"clip", {edge(clip[0]), edge(clip[1]), edge(clip[2]), edge(clip[3])}}};
}

void collectLayerSources(const AppState& app, std::set<std::string>& sources) {
  // The set grows during the walk, so the ids still to visit are kept in a list of their own.
  std::vector<std::string> work(sources.begin(), sources.end());
  while (!work.empty()) {
    const std::string id = std::move(work.back());
    work.pop_back();
    for (const Input& in : app.inputs) {
      if (in.sourceId != id || kindOf(in).composite != Composite::Layers) continue;
      const json& layers = jsonMember(in.settings, "layers");
      if (!layers.is_array()) continue;
      for (const json& layer : layers) {
        if (!layer.is_object() || !jsonBool(layer, "visible", true)) continue;
        const std::string src = jsonStr(layer, "src");
        // Only "i:" layers name an input; a "g:" graphic has no source to add.
        if (src.size() < 2 || src.compare(0, 2, "i:") != 0) continue;
        const int32_t k = app.findInput(src.substr(2));
        if (k < 0) continue;
        const std::string& shown = app.inputs[static_cast<size_t>(k)].sourceId;
        // Each source is walked once, so Layers inputs that show each other end.
        if (sources.insert(shown).second) work.push_back(shown);
      }
    }
  }
}

namespace {

std::string mixSignature(const AppState& app, const Input& in, const std::map<std::string, MixTransition>& transitions,
                         double now) {
  const json& mix = jsonMember(in.settings, "mix");
  std::string program = jsonStr(mix, "program");
  const auto t = transitions.find(in.id);
  // During a transition the base is the picture it started from, whatever the settings name as
  // Program by now.
  if (t != transitions.end()) program = t->second.from;
  json parts = json::array();
  if (json part = fullFramePart(app, in, program, 1.0, {0, 0, 1, 1}); !part.is_null()) parts.push_back(std::move(part));
  if (t != transitions.end()) {
    const MixTransition& tr = t->second;
    // The floor of 0.05 s keeps a zero or negative length from dividing by zero below.
    const double length = tr.length <= 0.05 ? 0.05 : tr.length;
    // With start 10, length 2 and now 10.5 this is 0.25. Past the end it stays at 1, so a
    // transition still in the map goes on showing its target in full.
    const double progress = std::clamp((now - tr.start) / length, 0.0, 1.0);
    const double p = roundTo(progress, 0.001);
    if (p > 0) {
      const bool wipe = tr.kind == "wipe" || tr.kind == "wipeReverse";
      // At p = 0.25 a wipe clips to {0, 0, 0.25, 1} and a reverse wipe to {0.75, 0, 0.25, 1}, so
      // the second grows from the opposite edge.
      const std::array<double, 4> clip = tr.kind == "wipe" ? std::array<double, 4>{0, 0, p, 1}
                                         : tr.kind == "wipeReverse" ? std::array<double, 4>{1 - p, 0, p, 1}
                                                                    : std::array<double, 4>{0, 0, 1, 1};
      // Fades move in steps of 0.01 and wipes in steps of 0.001; frames that fall within one step
      // give the same text and send nothing.
      json part = fullFramePart(app, in, tr.to, wipe ? 1.0 : roundTo(progress, 0.01), clip);
      if (!part.is_null()) parts.push_back(std::move(part));
    }
  }
  // The mark stands outside the JSON, so it must be cut off before parsing. With no part to show
  // the text is still "[]#black".
  return parts.dump() + "#black";
}

std::string graphicSignature(const Input& in) {
  json part = {{"src", "gfxlay:" + jsonStr(in.settings, "gfxId")}, {"rect", {0, 0, 1, 1}}, {"opacity", 1.0},
               {"fit", true}};
  // Every value but "transparent" counts as black.
  const bool black = jsonStringOr(in.settings, "bg", "black") != "transparent";
  return json::array({std::move(part)}).dump() + (black ? "#black" : "");
}

std::string layersSignature(const AppState& app, const Input& in) {
  json parts = json::array();
  const json& layers = jsonMember(in.settings, "layers");
  if (layers.is_array()) {
    // Parts keep the order of the layers, and a skipped layer leaves no gap in the array.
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
        // An input layer's mode wins over its older-style flag: without a mode, fit = false
        // becomes "fill", which sends both "fit" and "stretch" as false.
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
    // An input that stops opening its source drops out of the map, which makes syncComposites
    // clear its composite.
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
    // The clear command serves as the base, since it already carries the id; its parts are then
    // replaced.
    json command = cmdCompositeClear(id);
    command["parts"] = json::parse(signature.substr(0, signature.size() - (black ? kBlack.size() : 0)), nullptr, false);
    if (black) command["bg"] = {0, 0, 0, 1};
    if (send) send(command);
  }
  // Moved only after the loop, which still refers to the entries of `built`. This also happens
  // when `send` is empty.
  state.lastSent = std::move(built);
}

}  // namespace tavonel
