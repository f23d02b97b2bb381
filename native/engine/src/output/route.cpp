#include "output/route.h"

#include <algorithm>

#include "compositor/compositor.h"
#include "raster/gpu_lock.h"

namespace engine::output {

std::unique_ptr<PictureRoute> pick_route(const RouteInputs& in, bool convert, const std::optional<std::string>& source) {
  if (!convert) return from_section(in, false);
  if (source == "@program" && in.feed) return from_feed(in, false);
  if (source == "@clean" && in.feed) return from_feed(in, true);
  if (source && *source != "@program" && *source != "@clean" && in.sources) return from_source(in, *source);
  return from_section(in, true);
}

std::optional<std::string> compose_one(compositor::CompositorSlot& slot, const float dst[4], uint64_t layer,
                                       const std::function<void(compositor::Compositor&)>& fill,
                                       std::vector<uint8_t>& nv12) {
  std::lock_guard lk(slot.mu);
  if (!slot.compositor) return std::nullopt;
  ENGINE_GPU_GUARD();
  fill(*slot.compositor);
  compositor::DrawPart part;
  std::copy(dst, dst + 4, part.dst);
  part.slot = layer;
  return slot.compositor->render_nv12_frame({part}, nv12);
}

}  // namespace engine::output
