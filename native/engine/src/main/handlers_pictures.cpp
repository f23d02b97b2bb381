// Picture commands: the previews, the monitor and thumbnail textures lent to the main program, the
// inspection cell, and the portrait layout and captions. Each only sets a request or a field under its
// lock; the switcher and the previews thread draw.
#include <cmath>

#include "compositor/compositor.h"
#include "main/handlers.h"
#include "main/wiring.h"
#include "raster/gpu_lock.h"
#include "sys/base64.h"

namespace engine {

namespace {

// Runs the step on the compositor under its lock and the GPU lock; nothing while there is none.
template <class F>
void with_compositor(Engine& e, F&& step) {
  if (!e.compositor) return;
  std::lock_guard lk(e.compositor->mu);
  if (!e.compositor->compositor) return;
  ENGINE_GPU_GUARD();
  step(*e.compositor->compositor);
}

bool sane(const std::array<float, 4>& r) {
  for (float v : r)
    if (!std::isfinite(v) || std::fabs(v) > 16) return false;
  return r[2] >= 0 && r[3] >= 0;
}

}  // namespace

void handle(Engine& e, Previews& c) {
  if (auto error = start_previews(e, c)) {
    e.events.send(ev_error("previews: " + *error));
    return;
  }
  std::shared_ptr<sys::Section> section;
  {
    std::lock_guard lk(e.previews->mu);
    section = e.previews->section;
  }
  e.events.send(ev_previews_ready(section->osName(), section->size(), section->load32(8), section->load32(12),
                                  kPreviewSlots));
}

void handle(Engine& e, MonitorTextures&) { e.switcher->monitor_textures_wanted.store(true); }

void handle(Engine& e, ThumbTextures&) { e.previews_shared->thumb_textures_wanted.store(true); }

void handle(Engine& e, ThumbRelease& c) {
  with_compositor(e, [&](compositor::Compositor& comp) { comp.release_thumb(c.index); });
}

void handle(Engine& e, Inspect& c) {
  std::lock_guard lk(e.previews_shared->inspection_mu);
  Inspection& i = e.previews_shared->inspection;
  if (c.id.empty()) i.id.reset();
  else i.id = c.id;
  i.bars = c.bars;
  i.feed = c.feed;
  ++i.serial;
}

void handle(Engine& e, PortraitSet& c) {
  const auto& spec = c.spec;
  if (spec.parts.size() > 8 || spec.bars.size() > 8) return;
  for (const auto& p : spec.parts)
    if (!sane(p.src) || !sane(p.dst)) return;
  for (const auto& b : spec.bars)
    if (!sane(b)) return;
  if (spec.blur && !sane(*spec.blur)) return;
  compositor::PortraitSpec layout;
  for (const auto& p : spec.parts) {
    compositor::PortraitPart q;
    std::copy(p.src.begin(), p.src.end(), q.src);
    std::copy(p.dst.begin(), p.dst.end(), q.dst);
    layout.parts.push_back(q);
  }
  layout.blur = spec.blur;
  layout.bars = spec.bars;
  with_compositor(e, [&](compositor::Compositor& comp) { comp.backend().portrait = std::move(layout); });
}

void handle(Engine& e, PortraitMonitor& c) {
  std::lock_guard lk(e.switcher->portrait_mu);
  e.switcher->portrait_request.on = c.width >= 16 && c.height >= 16;
  e.switcher->portrait_request.width = c.width & ~1u;
  e.switcher->portrait_request.height = c.height & ~1u;
}

// A monitor shown smaller than the ring is drawn at the size shown, so the main program copies it as it
// stands; an unknown monitor, or a size of nothing, leaves it at the ring's own size.
void handle(Engine& e, MonitorSize& c) {
  const size_t at = c.which == "program" ? 0 : c.which == "preview" ? 1 : 2;
  if (at > 1) return;
  const uint64_t shown = c.width > 0 && c.height > 0 ? uint64_t(c.width) << 32 | c.height : 0;
  e.switcher->monitor_shown[at].store(shown, std::memory_order_relaxed);
}

void handle(Engine& e, PortraitCaption& c) {
  std::vector<uint8_t> picture;
  bool usable = !c.data.empty() && c.dst[2] > 0 && c.dst[3] > 0;
  for (float v : c.dst) usable = usable && std::isfinite(v);
  if (usable) {
    auto decoded = sys::base64DecodeStrict(c.data);
    usable = decoded.has_value();
    if (decoded) picture = std::move(*decoded);
  }
  const bool fits = c.w >= 1 && c.w <= 4096 && c.h >= 1 && c.h <= 4096 &&
                    picture.size() >= static_cast<uint64_t>(c.w) * c.h * 4;
  with_compositor(e, [&](compositor::Compositor& comp) {
    auto& b = comp.backend();
    compositor::CaptionSlot& slot = b.captions[c.slot == 0 ? 0 : 1];
    slot = {};  // a caption without a usable picture takes the old one away
    if (!usable || !fits) return;
    auto t = compositor::make_texture(*b.device, c.w, c.h, raster::Format::RGBA8);
    if (!t) return;
    auto v = b.device->view(*t);
    if (!v) return;
    b.device->upload(*t, 0, picture.data(), c.w * 4);
    slot.texture = *t, slot.view = *v, slot.dst = c.dst;
  });
}

}  // namespace engine
