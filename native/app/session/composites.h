#pragma once
// The composites of Mix, graphic and Layers inputs, derived from the session once per frame.
//
//   buildComposites (app, transitions, now)    the composite of every such input that opens a source,
//                                              keyed by its engine source id, as a signature text:
//                                              the compact parts array, "#black" after it for a black
//                                              background
//   syncComposites (app, state, now, send)     sends "composite_set" only for composites that appeared or
//                                              changed, and "parts" null for those that went away
//
//   fullFramePart (app, self, inputId, opacity, clip)   the part that shows an input full frame inside
//                                              the composite `self`; null when there is no such input,
//                                              it is `self` itself, or it opens no source
//   collectLayerSources (app, sources)         adds what the visible layers of the Layers inputs among
//                                              `sources` show, to any depth (a loop of Layers ends)
//
// A Mix input shows its own Program reference; while a transition runs, a second part shows where it
// goes (a wipe by its clip, anything else by its opacity). Emptying `lastSent` (a new engine process)
// makes the next call send every composite again.
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

struct AppState;
struct Input;

nlohmann::json fullFramePart(const AppState& app, const Input& self, const std::string& inputId, double opacity,
                             const std::array<double, 4>& clip);
void collectLayerSources(const AppState& app, std::set<std::string>& sources);

struct MixTransition {
  std::string from;   // input id shown before
  std::string to;     // input id shown after
  double start = 0;   // interface clock, seconds
  double length = 0;  // seconds
  std::string kind;   // "wipe", "wipeReverse", anything else fades
};

struct CompositeState {
  std::map<std::string, MixTransition> mixTransitions;  // by Mix input id
  std::map<std::string, std::string> lastSent;          // composite id -> signature
};

std::map<std::string, std::string> buildComposites(const AppState& app,
                                                   const std::map<std::string, MixTransition>& transitions,
                                                   double now);

void syncComposites(const AppState& app, CompositeState& state, double now,
                    const std::function<void(const nlohmann::json&)>& send);

}  // namespace tavonel
