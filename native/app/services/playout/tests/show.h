#pragma once
// A small show for the playout steps: an application state read from a session document, the fake
// engine, and frames run in the order the frame loop runs them.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "fake_engine.h"
#include "tz.h"

namespace playout_test {

// A camera-like input "cam" (kind "mix", always live) and a playlist input "pl" showing "pl1".
inline json showSession(const json& items, json extra = json::object()) {
  json s = {{"inputs",
             {{{"id", "cam"}, {"kind", "mix"}, {"name", "Cam"}},
              {{"id", "pl"}, {"kind", "playlist"}, {"name", "List"}, {"playlistId", "pl1"}}}},
            {"playlists", {{{"id", "pl1"}, {"name", "List"}, {"items", items}}}},
            {"programIndex", 0},
            {"previewIndex", 1}};
  for (auto& [k, v] : extra.items()) s[k] = v;
  return s;
}

inline json clip(const std::string& id, double duration, json extra = json::object()) {
  json c = {{"id", id}, {"name", "Clip " + id}, {"path", "/media/" + id + ".mp4"}, {"duration", duration}};
  for (auto& [k, v] : extra.items()) c[k] = v;
  return c;
}

struct Show {
  tavonel::AppState app;
  FakeEngine engine;
  tavonel::playout::Playout p;
  int64_t wallStart = local(2025, 3, 10, 12);  // seconds since 1970 at interface time 0

  explicit Show(const json& session) { app.loadSession(session); }

  tavonel::playout::PlayoutFrame frameAt(double now) {
    return {app, engine, "ffmpeg", tavonel::playout::frameTimesAt(now, (static_cast<double>(wallStart) + now) * 1000)};
  }
  // One frame at interface time `now`: the playout steps in the frame loop's order, then the engine's
  // source changes of the frame.
  void frame(double now) {
    auto f = frameAt(now);
    runPlaylistStep(p, f);
    runBreakStep(p, f);
    runBreakChipStep(p, f);
    runSourceStateStep(p, f, engine.takeChanges());
  }
  const tavonel::Input& input(const std::string& id) { return app.inputs[static_cast<size_t>(app.findInput(id))]; }
  std::string source(const std::string& id) { return input(id).sourceId; }
  std::vector<std::string> take() { return engine.take(); }
};

}  // namespace playout_test
