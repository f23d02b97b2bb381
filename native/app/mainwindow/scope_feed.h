#pragma once
// The scopes' hand-over: about ten times a second, while the Preview monitor's scope is on and the
// engine runs, the monitor picture the scope looks at (Preview, or Program while an ordinary graphic or
// one already on air is on Preview) is read back scaled to about 256 wide (one read late, as every
// scaled read-back is) and sampled to 256 x 144, the scope images are built and uploaded as
// textures, and their views are handed to the main window (ScopeFeed::shown). Textures are kept while
// an image keeps its size and made again when it changes.
//
//   feedScopes (feed, app, engine, now)   once a frame, after the interface frame has begun
//   releaseScopes (feed)                  shows none and drops the textures (scope off, device loss)
// Interface thread only, with the window's GL context current.
#include <cstdint>
#include <vector>

#include "app/services/engine_readback/engine_readback.h"
#include "app/services/scopes/scopes.h"

namespace tavonel {

class EngineClient;
struct AppState;

struct ScopeFeed {
  unsigned textures[2] = {0, 0};
  int widths[2] = {0, 0}, heights[2] = {0, 0};
  double lastUpdate = -1;  // interface seconds an update last started; -1: never
  std::vector<uint8_t> picture;  // the sampled 256 x 144 RGBA picture
  readback::ScaledReadback readback;  // the monitor picture, scaled down before it is sampled
  scopes::ScopeTextures shown;   // what the Preview monitor's scope draws
};

void feedScopes(ScopeFeed& feed, AppState& app, const EngineClient& engine, double now);
void releaseScopes(ScopeFeed& feed);

// The monitor picture the "pvw" scope samples: "@program" or "@preview".
const char* scopeSource(const AppState& app);

}  // namespace tavonel
