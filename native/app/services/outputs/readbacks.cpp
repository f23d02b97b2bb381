/*
 * Renders the queued requests into the cache in order, then empties the list; any source other
 * than "preview" gets the Program picture.
 */
#include "app/services/outputs/readbacks.h"

namespace tavonel::outputs {

void serveRenderRequests(std::vector<RenderRequest>& requests, platform::TextureReadbackCache& cache,
                         const platform::PixelsView& program, const platform::PixelsView& preview) {
  for (const RenderRequest& r : requests)
    cache.render(r.name, r.source == "preview" ? preview : program, r.width, r.height, r.rgba);
  requests.clear();
}

}  // namespace tavonel::outputs
