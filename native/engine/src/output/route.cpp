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

sys::Instant clock_start(PictureRoute& route, sys::Instant now, sys::Nanos period, sys::Nanos wait) {
  // A picture left in the mailbox from before (nobody took the feed for a while) is not the grid's now.
  const auto at = route.wait_for(now - 2 * period, now + wait);
  // Without a picture to begin with, the clock begins when the wait for one ended.
  if (!at || *at < now - 2 * period) return std::max(now, sys::realClock().now());
  if (period.count() <= 0) return now;
  if (*at >= now) return *at;
  return *at + period * ((now - *at) / period);
}

void wait_for_slot(PictureRoute& route, sys::Instant due, sys::Nanos period) {
  const auto newest = route.wait_for(sys::Instant{}, sys::Instant{});
  if (!newest || *newest < due - std::chrono::seconds(1)) return;
  route.wait_for(due - period / 2, due + kSlotWait);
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
