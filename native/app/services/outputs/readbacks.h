#pragma once
// The engine's pictures that the outputs the program feeds itself (the virtual camera, network outputs
// of other sizes or sources) read back from the graphics device: the read-back cache and this frame's
// requests, one set for the run (host.service<outputs::Readbacks>()). Any output adds a request during
// the frame; the outputs feature serves them all after the draw (phase 17), and the picture is readable
// from the cache from the next frame on.
#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/outputs/readback_cache.h"

namespace tavonel::outputs {

// One picture wanted in the read-back cache this frame.
struct RenderRequest {
  std::string name;                // the cache entry: "__vcam", or an NDI output's id
  std::string source = "program";
  int32_t width = 0, height = 0;   // even
  bool rgba = true;                // R8G8B8A8 (the camera) or B8G8R8A8 (NDI)
};

struct Readbacks {
  platform::TextureReadbackCache cache;
  std::vector<RenderRequest> requests;
};

// Every request rendered from the engine's Program picture ("preview": its Preview; black without
// one); the list is emptied.
void serveRenderRequests(std::vector<RenderRequest>& requests, platform::TextureReadbackCache& cache,
                         const platform::PixelsView& program, const platform::PixelsView& preview);

}  // namespace tavonel::outputs
