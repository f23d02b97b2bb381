#pragma once
// The pictures the program's own outputs take as bytes (the virtual camera, NDI outputs of other
// sources than Program): the read-back cache of painted pictures and this frame's requests, one set for
// the run (host.service<outputs::Readbacks>()). An output reads its finished picture and adds a request
// early in the frame; the outputs feature paints every request with the output picture painter after
// the interface's draw (phase 17), and the picture is readable from a later frame on.
//
// Not to be mixed up with services/engine_readback, which copies the engine's own pictures (thumbnails,
// Program) out of shared memory for the parts that analyse them.
#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/outputs/readback_cache.h"

namespace tavonel::outputs {

// One picture wanted in the read-back cache this frame.
struct RenderRequest {
  std::string name;                // the cache entry: "__vcam", or an NDI output's id
  std::string source = "program";  // "program", "preview", "multiview" or "input:" and an input id
  int32_t width = 0, height = 0;   // even
  bool rgba = true;                // R, G, B, A (the camera) or B, G, R, A (NDI)
};

struct Readbacks {
  platform::TextureReadbackCache cache;
  std::vector<RenderRequest> requests;
};

// When an output asks for its next picture: once per tick of its frame clock (the output format's
// rate, counted from the interface clock's zero), and never sooner than half a frame interval after
// the last ask. The frame loop runs at whatever pace the window keeps, faster or slower than the
// output's rate; asking per tick keeps an output at its rate when the loop runs faster, and a late
// frame only skips a tick instead of slowing every later one.
class FrameClock {
 public:
  // True when a picture is due at interface time t for a rate of num / den frames a second (the
  // ask is then counted).
  bool due(double t, int32_t num, int32_t den);
  void reset() { *this = FrameClock(); }

 private:
  double period_ = 0;
  int64_t lastTick_ = -1;
  double lastAsk_ = -1e300;
};

}  // namespace tavonel::outputs
